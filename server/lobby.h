// The lobby: who is here, the waiting queue that pairs strangers, and the invitations between friends.
#pragma once

#include "server/accounts.h"
#include "server/clock.h"
#include "server/matches.h"
#include "server/query.h"
#include "server/request_context.h"
#include "server/settings.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pellix::server {

class Lobby {
 public:
  struct Counts {
    std::size_t waiting = 0;
    std::size_t invites = 0;
    std::size_t presences = 0;
  };

  Lobby(const Settings& settings, const Clock& clock, Storage& storage, Accounts& accounts, Matches& matches);
  Lobby(const Lobby&) = delete;
  Lobby& operator=(const Lobby&) = delete;

  // connect.php: join or stay in the queue, or invite a friend.
  Reply connect(const RequestContext& ctx, const Query& q, const PlayerInfo& me);
  // disconnect.php's CancelRequest: out of the queue, invitations withdrawn, an unbegun match called off.
  Reply cancel_request(const RequestContext& ctx, const PlayerInfo& me);
  // request.php: the invitations waiting for the player, and its answers to them.
  Reply request(const RequestContext& ctx, const Query& q, const PlayerInfo& me);

  // A player of a match taken up again from the store (see Matches::Seat).
  void seat(const PlayerInfo& player, const std::string& game_id, bool running, bool owed);
  // Whether the player is in the queue and polling.
  bool waiting(std::int64_t id);
  Counts counts(Clock::Steady now);
  // Drops lapsed queue places, invitations and presences, a bounded amount of work per hold of the lock.
  void sweep(Clock::Steady now);

 private:
  struct Presence {
    PlayerInfo info;
    Clock::Steady last{};
    Clock::Steady last_show_request{};
    bool queued = false;
    std::uint64_t seq = 0;
    std::string owed_game;     // a match found for this player that its match-making poll has to hand over
    std::string running_game;  // the player's latest match; a new one ends it
  };
  enum class InviteState { Pending, Accepted, Rejected };
  struct Invite {
    std::string id;
    PlayerInfo from;
    PlayerInfo to;
    InviteState state = InviteState::Pending;
    Clock::Steady created{};
    Clock::Steady last_poll{};
    std::string game_id;
  };

  // Everything below runs under mu_.
  // Shared store: a player new to this node's match-making may have been paired by a node that is gone;
  // the reply looks for that pairing and handles the request again.
  std::optional<Reply> recall_first(const RequestContext& ctx, const PlayerInfo& me);
  // A new match; each player's previous running match counts as left by that player.
  std::string create_game(const PlayerInfo& a, const PlayerInfo& b);
  // The record owed to a player's match-making poll (see Matches::Owed); forgets a match no longer owed.
  Matches::Owed owed(Presence& p);
  // Join or stay in the queue; pairs with the first live waiter.
  Reply join_queue(Presence& p);
  // The same on a shared store, whose queue every node serves: each poll asks the store.
  Reply join_shared_queue(const RequestContext& ctx, Presence& p, bool withdraw);
  // Invitations on a shared store, whose invitations every node serves: each request asks the store.
  Reply shared_invite(const RequestContext& ctx, const PlayerInfo& me, const PlayerInfo& other);
  Reply shared_request(const RequestContext& ctx, const PlayerInfo& me, bool show, bool accept, const std::string& rid);
  // Each player's previous running match counts as left; the match is now the latest of both.
  void note_match(const PlayerInfo& a, const PlayerInfo& b, const std::string& game_id);
  Presence& presence(const PlayerInfo& me);
  void drop_invite(std::string id);  // by value: callers pass ids held by the maps it changes
  void withdraw_invites_of(std::int64_t id);
  bool live(const Presence& p, Clock::Steady now) const;

  const Settings& settings_;
  const Clock& clock_;
  Storage& storage_;
  const bool shared_;
  Accounts& accounts_;
  Matches& matches_;

  // Lock order, where match-making holds more than one: the lobby's, then one match's shard (a match made,
  // told or called off), or the accounts' (opponents), never both at once.
  std::mutex mu_;
  std::unordered_map<std::int64_t, Presence> presence_;
  std::deque<std::pair<std::int64_t, std::uint64_t>> queue_;
  std::uint64_t seq_ = 0;
  std::unordered_map<std::string, Invite> invites_;
  std::unordered_map<std::int64_t, std::string> invite_by_inviter_;
  std::unordered_map<std::int64_t, std::vector<std::string>> invites_to_;  // at most max_invites_in + answered
  Deadlines<std::int64_t> presence_deadlines_;
  Deadlines<std::string> invite_deadlines_;
};

}  // namespace pellix::server
