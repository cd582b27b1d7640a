/*
 * Pairs players for matches, through a queue or through an invitation to a named player, and
 * answers their polls. A presence per player carries the state between requests: whoever completes
 * a pairing puts the match in the other side's owed_game, and that player's next poll collects it
 * through owed(). Time since the last poll decides whether a waiting player or an invitation still
 * counts. With shared storage the pairing is done in the store by callbacks given to the request
 * context, and the results are copied into the presences. mu_ guards the presences, invitations
 * and queue; helpers that touch them without locking rely on the caller holding it.
 */
#include "server/lobby.h"

#include "online/wire.h"

#include <algorithm>

namespace pellix::server {

namespace w = pellix::wire;
using namespace replies;

Lobby::Lobby(const Settings& settings, const Clock& clock, Storage& storage, Accounts& accounts, Matches& matches)
    : settings_(settings), clock_(clock), storage_(storage), shared_(storage.shared()), accounts_(accounts),
      matches_(matches) {}

// The limit is inclusive: with a poll_timeout of 10 s, a player last heard from exactly 10 s ago
// is still live.
bool Lobby::live(const Presence& p, Clock::Steady now) const { return now - p.last <= settings_.poll_timeout; }

// Finds or creates the player's entry and refreshes its info on every call, so a changed name or
// avatar is taken over. The caller holds mu_.
Lobby::Presence& Lobby::presence(const PlayerInfo& me) {
  auto [it, fresh] = presence_.try_emplace(me.id);
  it->second.info = me;
  // Only a new entry gets a deadline. Later polls just update its times, and sweep() moves the
  // deadline when it comes due, which keeps polling cheap.
  if (fresh) presence_deadlines_.emplace(clock_.steady() + settings_.forget, me.id);
  return it->second;
}

// Asks the store for a match when this node has no presence for the player. A returned Reply must
// be passed on at once; nullopt means carry on. Call it before presence(me), which would create
// the very entry tested for here. kRecalled keeps the repeated request from asking again.
std::optional<Reply> Lobby::recall_first(const RequestContext& ctx, const PlayerInfo& me) {
  if (!shared_ || ctx.waited(RequestContext::kRecalled) || presence_.count(me.id)) return std::nullopt;
  return ctx.wait_then_again(RequestContext::kRecalled, "read a pairing from the store", [this, me] {
    const auto id = matches_.recall(me.id);
    if (!id) return;
    std::lock_guard lock(mu_);
    Presence& p = presence(me);
    // Owed, so that the repeated request hands over the record; running, so that a later match
    // makes the player leave this one.
    p.owed_game = *id;
    p.running_game = *id;
  });
}

// The player who waited or invited goes first and becomes players[0]. Setting owed_game is left to
// the caller, since an accepting player gets the answer directly instead.
std::string Lobby::create_game(const PlayerInfo& a, const PlayerInfo& b) {
  const std::string id = random_hex(16);
  const PlayerInfo players[2] = {a, b};  // copies: a caller may pass a presence's own info
  note_match(players[0], players[1], id);
  matches_.start(id, players[0], players[1]);
  return id;
}

// Makes game_id the running match of both players and records them as recent opponents, which
// later favours their invitations to each other.
void Lobby::note_match(const PlayerInfo& a, const PlayerInfo& b, const std::string& game_id) {
  const PlayerInfo players[2] = {a, b};  // copies: a caller may pass a presence's own info
  for (const PlayerInfo& player : players) {
    Presence& p = presence(player);
    // One running match per player: starting another one leaves the last.
    if (!p.running_game.empty() && p.running_game != game_id) matches_.leave(p.running_game, p.info.id);
    p.running_game = game_id;
  }
  accounts_.note_opponents(players[0].id, players[1].id);
}

// Looks up what the player still has to be told. A busy match keeps owed_game so that a later poll
// can try again; with neither a record nor busy there is nothing left to deliver, and the field is
// cleared.
Matches::Owed Lobby::owed(Presence& p) {
  if (p.owed_game.empty()) return {};
  Matches::Owed o = matches_.owed(p.owed_game, p.info.id);
  if (o.record.empty() && !o.busy) p.owed_game.clear();
  return o;
}

// Sets just the fields asked for and clears neither. Unlike note_match(), it does not leave an
// earlier running match.
void Lobby::seat(const PlayerInfo& player, const std::string& game_id, bool running, bool owed) {
  std::lock_guard lock(mu_);
  Presence& p = presence(player);
  if (running) p.running_game = game_id;
  if (owed) p.owed_game = game_id;
}

bool Lobby::waiting(std::int64_t id) {
  std::lock_guard lock(mu_);
  auto it = presence_.find(id);
  return it != presence_.end() && it->second.queued && live(it->second, clock_.steady());
}

Lobby::Counts Lobby::counts(Clock::Steady now) {
  Counts c;
  std::lock_guard lock(mu_);
  // The queued flag outlasts a player who stopped polling until the queue is next worked through,
  // so liveness has to be checked as well.
  for (const auto& [id, p] : presence_) c.waiting += p.queued && live(p, now) ? 1 : 0;
  c.invites = invites_.size();
  c.presences = presence_.size();
  return c;
}

// Handles one poll of the local queue: deliver an owed match, keep an existing place, pair with
// the player waiting, or start waiting. The caller holds mu_.
Reply Lobby::join_queue(Presence& p) {
  const auto now = clock_.steady();
  // Must be read before last is overwritten, or a player returning after a long silence would seem
  // never to have been away.
  const bool was_live = live(p, now);
  p.last = now;
  Matches::Owed o = owed(p);
  if (!o.record.empty()) return confirmed(json(std::move(o.record)), o.ticket);
  // A player still polling in time keeps the old place. One who let poll_timeout pass falls
  // through and queues anew.
  if (o.busy || (p.queued && was_live)) return text(std::string(w::kWaitForConnect));
  if (!matches_.has_levels()) return text("NoLevels", 503);
  // The push below is reached only after this loop has emptied the queue, so no more than one
  // entry waits at a time.
  while (!queue_.empty()) {
    auto [id, seq] = queue_.front();
    queue_.pop_front();
    auto it = presence_.find(id);
    if (it == presence_.end() || id == p.info.id) continue;
    Presence& other = it->second;
    // Cancelling or inviting a friend clears queued but leaves the entry in the queue; such
    // leftovers are skipped here. The seq must also match the player's latest place.
    if (!other.queued || other.seq != seq) continue;
    // Cleared before the liveness test, because the entry is already popped: a silent player must
    // not stay marked as queued without one.
    other.queued = false;
    if (!live(other, now)) continue;
    p.queued = false;
    const PlayerInfo them = other.info;
    const std::string gid = create_game(them, p.info);
    // The waiting player learns of the match from this on the next poll, while the current one is
    // answered straight away.
    presence_[them.id].owed_game = gid;
    p.owed_game = gid;
    o = owed(p);
    return confirmed(json(std::move(o.record)), o.ticket);
  }
  p.queued = true;
  p.seq = ++seq_;
  queue_.emplace_back(p.info.id, p.seq);
  return text(std::string(w::kWaitForConnect));
}

// Store counterpart of join_queue(), run twice per poll. The first pass hands the queue turn to a
// callback; the second finds either a match in owed_game or kQueued set, and answers.
Reply Lobby::join_shared_queue(const RequestContext& ctx, Presence& p, bool withdraw) {
  p.last = clock_.steady();
  Matches::Owed o = owed(p);
  if (!o.record.empty()) return confirmed(json(std::move(o.record)), o.ticket);
  // Asked already: the store keeps the place (nothing was found, or the pairing is owed above).
  if (o.busy || ctx.waited(RequestContext::kQueued)) return text(std::string(w::kWaitForConnect));
  if (!matches_.has_levels()) return text("NoLevels", 503);
  // The player's info is copied into the callback, since p refers to an entry that a sweep may
  // erase once mu_ is released.
  return ctx.wait_then_again(RequestContext::kQueued, "poll the queue in the store", [this, me = p.info, withdraw] {
    const auto turn = matches_.queue_turn(me, withdraw);
    std::lock_guard lock(mu_);
    presence(me).queued = !turn;
    if (!turn) return;
    // The player that waited is players[0], as when one node pairs.
    if (turn->began) {
      note_match(turn->other, me, turn->game_id);
      presence(turn->other).owed_game = turn->game_id;
    } else {
      note_match(me, turn->other, turn->game_id);
    }
    presence(me).owed_game = turn->game_id;
  });
}

// Removes an invitation from all three maps. The id is taken by value because callers may pass a
// string stored in one of the entries erased here. An unknown id does nothing.
void Lobby::drop_invite(std::string id) {
  auto it = invites_.find(id);
  if (it == invites_.end()) return;
  const Invite& i = it->second;
  // The index is cleared only if it still names this invitation; the inviter may have sent a newer
  // one since.
  if (auto b = invite_by_inviter_.find(i.from.id); b != invite_by_inviter_.end() && b->second == id)
    invite_by_inviter_.erase(b);
  if (auto t = invites_to_.find(i.to.id); t != invites_to_.end()) {
    auto& v = t->second;
    v.erase(std::remove(v.begin(), v.end(), id), v.end());
    // Erasing an emptied list invalidates references to it, so a caller holding one must look it
    // up again.
    if (v.empty()) invites_to_.erase(t);
  }
  invites_.erase(it);
}

// Pending invitations only. An accepted or rejected one stays, so that the invited player's
// repeated answer still gets a matching reply.
void Lobby::withdraw_invites_of(std::int64_t id) {
  auto it = invite_by_inviter_.find(id);
  if (it == invite_by_inviter_.end()) return;
  auto inv = invites_.find(it->second);
  if (inv != invites_.end() && inv->second.state == InviteState::Pending) drop_invite(it->second);
}

// One poll from a player looking for a match. The friend branch deals in turn with a match already
// owed, the player's own earlier invitation, one from the other side, and last a new invitation;
// the other types go to the queue.
Reply Lobby::connect(const RequestContext& ctx, const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  if (*type != w::kFirstRequest && *type != w::kWaitForConnect && *type != w::kConnectToFriend)
    return bad("unknown type");

  if (*type == w::kConnectToFriend) {
    const std::string* other_name = q.find("otherusername");
    if (!other_name) return bad("otherusername is needed");
    // The account lookup, and a fetch if it finds nobody, come before mu_ is taken.
    auto other = accounts_.lookup(*other_name);
    if (!other) {
      if (auto r = accounts_.fetch_first(ctx, *other_name, RequestContext::kFetchedOther)) return std::move(*r);
    }
    if (!other || other->id == me.id) return text(std::string(w::kCantFindUser));
    const auto now = clock_.steady();
    std::lock_guard lock(mu_);
    if (auto r = recall_first(ctx, me)) return std::move(*r);
    Presence& p = presence(me);
    p.last = now;
    // Inviting a friend gives up the place in the queue, so the player cannot be paired from both
    // at once.
    p.queued = false;
    Matches::Owed o = owed(p);
    if (!o.record.empty()) return confirmed(json(std::move(o.record)), o.ticket);
    if (o.busy) return text(std::string(w::kWaitForAccept));
    if (shared_) return shared_invite(ctx, me, *other);

    if (auto mine = invite_by_inviter_.find(me.id); mine != invite_by_inviter_.end()) {
      const std::string mine_id = mine->second;
      auto inv = invites_.find(mine_id);
      if (inv != invites_.end() && inv->second.to.id == other->id) {
        Invite& i = inv->second;
        if (i.state == InviteState::Pending && now - i.last_poll <= settings_.poll_timeout) {
          auto them = presence_.find(other->id);
          // The invited player's silence counts from the later of the invitation and their last
          // look for invitations. With an invitee_timeout of 30 s, an invitation made at 0 and a
          // look at 20, a poll at 45 waits on (25 s) and one at 51 gives up (31 s).
          const auto asked = std::max(i.created, them == presence_.end() ? i.created : them->second.last_show_request);
          if (now - asked > settings_.invitee_timeout) {
            drop_invite(mine_id);  // the invited player is not looking for invitations
            return text(std::string(w::kCantFindUser));
          }
          i.last_poll = now;
          return text(std::string(w::kWaitForAccept));
        }
        if (i.state == InviteState::Rejected) {
          drop_invite(mine_id);  // told once; the next invitation starts afresh
          return text(std::string(w::kRejected));
        }
      }
      // Reached when the old invitation names someone else, was already accepted, or went unpolled
      // too long. A player has one invitation out at a time, so it goes before a new one is made.
      drop_invite(mine_id);
    }

    // Both pressed rematch: the other side's invitation to us is answered by ours.
    if (auto theirs = invite_by_inviter_.find(other->id); theirs != invite_by_inviter_.end()) {
      auto inv = invites_.find(theirs->second);
      if (inv != invites_.end() && inv->second.to.id == me.id && inv->second.state == InviteState::Pending &&
          now - inv->second.last_poll <= settings_.poll_timeout) {
        if (!matches_.has_levels()) return text("NoLevels", 503);
        // They invited first, so they become players[0]. Marking the invitation accepted makes a
        // later press of accept lead to this match instead of creating another.
        const std::string gid = create_game(inv->second.from, me);
        inv->second.state = InviteState::Accepted;
        inv->second.game_id = gid;
        presence(*other).owed_game = gid;
        p.owed_game = gid;
        o = owed(p);
        return confirmed(json(std::move(o.record)), o.ticket);
      }
    }

    // Answered and vanished invitations are pruned first, so that only pending ones count towards
    // the limit and the at() below finds every id.
    auto& in = invites_to_[other->id];
    in.erase(std::remove_if(in.begin(), in.end(),
                            [&](const std::string& id) {
                              auto it = invites_.find(id);
                              return it == invites_.end() || it->second.state != InviteState::Pending;
                            }),
             in.end());
    if (in.size() >= settings_.max_invites_in) {
      // The newest are kept: the oldest gives way, but a recent opponent's only to another one, so that a
      // few accounts inviting without end cannot keep a player's friends out.
      const bool friendly = accounts_.played(other->id, me.id);
      std::string lapsing;
      for (const std::string& id : in) {
        // Ids are in order of arrival. With a limit of 3 and a list of friend A, strangers B and
        // C, a newcomer displaces B. If all three were recent opponents, another recent opponent
        // would displace A and a stranger would be turned away.
        if (!accounts_.played(other->id, invites_.at(id).from.id)) {
          lapsing = id;
          break;
        }
      }
      if (lapsing.empty() && friendly && !in.empty()) lapsing = in.front();
      if (lapsing.empty()) return text(std::string(w::kCantFindUser));
      drop_invite(lapsing);
    }
    // Looked up afresh because dropping the last id erases the list: with a limit of 1, the
    // reference above no longer refers to anything.
    auto& pending = invites_to_[other->id];
    Invite inv;
    inv.id = random_hex(16);
    inv.from = me;
    inv.to = *other;
    inv.created = now;
    inv.last_poll = now;
    const std::string id = inv.id;
    invites_.emplace(id, std::move(inv));
    invite_by_inviter_[me.id] = id;
    pending.push_back(id);
    invite_deadlines_.emplace(now + settings_.forget, id);
    return text(std::string(w::kWaitForAccept));
  }

  std::lock_guard lock(mu_);
  if (auto r = recall_first(ctx, me)) return std::move(*r);
  Presence& p = presence(me);
  // In shared mode a first request is passed on as the withdraw flag, in place of the local
  // withdrawal below.
  if (shared_) return join_shared_queue(ctx, p, *type == w::kFirstRequest);
  if (*type == w::kFirstRequest) withdraw_invites_of(me.id);
  return join_queue(p);
}

// Leaves the queue, withdraws a pending invitation and walks away from an owed match. With shared
// storage the store is dealt with first, and the repeated request does the rest.
Reply Lobby::cancel_request(const RequestContext& ctx, const PlayerInfo& me) {
  if (shared_ && !ctx.waited(RequestContext::kQueued)) {
    // Out of the store's queue first: a pairing made meanwhile comes back to be called off or left.
    return ctx.wait_then_again(RequestContext::kQueued, "leave the queue in the store", [this, me] {
      const auto id = matches_.unqueue(me.id);
      if (!id) return;
      std::lock_guard lock(mu_);
      // Stored as owed so that the second pass finds it below and walks away from it like any
      // other.
      presence(me).owed_game = *id;
    });
  }
  std::lock_guard lock(mu_);
  withdraw_invites_of(me.id);
  // A plain find, so that cancelling does not create a presence for a player who has none.
  auto it = presence_.find(me.id);
  if (it == presence_.end()) return text(std::string(w::kDisconnected));
  Presence& p = it->second;
  p.queued = false;
  // A match found but begun by nobody, its record not yet with both, is called off and forgotten at once;
  // the other side's next request hears "Canceled", as for any match the server does not know. Once both
  // have the record (and have paid for it) or either has reported, walking away is leaving it.
  Reply r = text(std::string(w::kDisconnected));
  if (p.owed_game.empty()) return r;
  const std::string id = p.owed_game;
  p.owed_game.clear();
  return matches_.walk_away(id, me.id, std::move(r));
}

// The invited player's side: show looks for an invitation, accept and reject answer one by id.
// Arguments are checked before the split into shared and local handling, so requestid is known to
// be present when it is dereferenced.
Reply Lobby::request(const RequestContext& ctx, const Query& q, const PlayerInfo& me) {
  const std::string* type = q.find("type");
  if (!type) return bad("type is needed");
  const bool show = *type == w::kShowRequest;
  const bool accept = *type == w::kAcceptRequest;
  const bool reject = *type == w::kRejectRequest;
  if (!show && !accept && !reject) return bad("unknown type");
  const std::string* rid = q.find("requestid");
  if (!show && !rid) return bad("requestid is needed");
  const auto now = clock_.steady();

  if (shared_) return shared_request(ctx, me, show, accept, show ? std::string() : *rid);
  std::lock_guard lock(mu_);
  if (show) {
    // This keeps invitations to the player alive: connect() measures the inviter's wait from it.
    presence(me).last_show_request = now;
    auto to = invites_to_.find(me.id);
    if (to != invites_to_.end()) {
      // A recent opponent's invitation first, then the oldest.
      std::vector<std::string> order;
      for (const std::string& id : to->second) {
        auto it = invites_.find(id);
        if (it != invites_.end() && accounts_.played(me.id, it->second.from.id)) order.push_back(id);
      }
      for (const std::string& id : to->second) {
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
      }
      for (const std::string& id : order) {
        auto it = invites_.find(id);
        if (it == invites_.end()) continue;
        const Invite& i = it->second;
        // An invitation whose inviter fell silent is passed over but not dropped, as a new poll by
        // the inviter decides what becomes of it.
        if (i.state != InviteState::Pending || now - i.last_poll > settings_.poll_timeout) continue;
        w::JsonRequestResponse r;
        r.type = w::kGameRequest;
        r.requestID = i.id;
        r.otherUsername = i.from.name;
        r.otherAvatar = std::to_string(i.from.avatar);
        return json(w::dump_record(r));
      }
    }
    return text(std::string(w::kWaitForRequest));
  }

  auto it = invites_.find(*rid);
  // An unknown id gets the reply that fits the button pressed: a reject has nothing left to do,
  // while an accept comes too late.
  if (it == invites_.end()) return text(std::string(reject ? w::kRejected : w::kCanceled));
  Invite& i = it->second;
  // Only the player the invitation was addressed to may answer it, even if another knows its id.
  if (i.to.id != me.id) return forbidden();
  if (i.state == InviteState::Pending && now - i.last_poll > settings_.poll_timeout) {
    // The inviter has given up waiting: nothing to accept, nothing to turn down.
    const bool was_reject = reject;
    drop_invite(*rid);
    return text(std::string(was_reject ? w::kRejected : w::kCanceled));
  }
  if (i.state == InviteState::Pending && reject) {
    i.state = InviteState::Rejected;
    return text(std::string(w::kRejected));
  }
  if (i.state == InviteState::Rejected) return text(std::string(w::kRejected));
  if (i.state == InviteState::Pending) {
    // Checked before anything changes, so the invitation stays pending and can be accepted later.
    if (!matches_.has_levels()) return text("NoLevels", 503);
    const PlayerInfo from = i.from;
    i.game_id = create_game(from, i.to);
    i.state = InviteState::Accepted;
    // Only the inviter is owed the match, as the accepting player is answered directly below.
    presence(from).owed_game = i.game_id;
  }
  // Accepted, also when pressed again or answered with a reject afterwards: both are in the match.
  return matches_.accepted(i.game_id);
}

// Store counterpart of the friend branch in connect(), which calls it with mu_ held. The callback
// takes mu_ itself, and only after the store has answered, so the lock is not held during store
// calls.
Reply Lobby::shared_invite(const RequestContext& ctx, const PlayerInfo& me, const PlayerInfo& other) {
  if (!matches_.has_levels()) return text("NoLevels", 503);
  const bool friendly = accounts_.played(other.id, me.id);
  return ctx.wait_then("invite in the store", [this, me, other, friendly]() -> Reply {
    using Kind = Storage::InviteTurn::Kind;
    // The match is prepared before the store is asked, so that its row can be handed over in the
    // same call that may find a pairing.
    const Matches::Fresh f = matches_.fresh(me.id);
    Storage::InviteRules rules;
    rules.live = settings_.poll_timeout;
    rules.asked = settings_.invitee_timeout;
    rules.max_in = settings_.max_invites_in;
    const auto turn = storage_.invite(Storage::Inviter{me.id, me.name, me.avatar}, other.id, friendly,
                                      random_hex(16), f.row, rules);
    if (turn.kind == Kind::NotFound) return text(std::string(w::kCantFindUser));
    if (turn.kind == Kind::Rejected) return text(std::string(w::kRejected));
    if (turn.kind == Kind::Waiting || !turn.match) return text(std::string(w::kWaitForAccept));
    const auto t = matches_.adopt(f, *turn.match, me.id, turn.kind == Kind::Paired);
    if (!t) return text(std::string(w::kWaitForAccept));
    std::lock_guard lock(mu_);
    // The player that invited first is players[0], as when one node pairs.
    note_match(t->other, me, t->game_id);
    // If this node did not begin the match, the other player's owed_game is not touched.
    if (t->began) presence(t->other).owed_game = t->game_id;
    Presence& p = presence(me);
    p.owed_game = t->game_id;
    Matches::Owed o = owed(p);
    // The record may not be ready yet. owed_game then stays set if the match is busy, and a later
    // poll delivers it through connect().
    if (o.record.empty()) return text(std::string(w::kWaitForAccept));
    return confirmed(json(std::move(o.record)), o.ticket);
  });
}

// Store counterpart of request(). With show false, accept false means reject. The answer callback
// copies rid, because the caller passes a temporary.
Reply Lobby::shared_request(const RequestContext& ctx, const PlayerInfo& me, bool show, bool accept,
                            const std::string& rid) {
  if (show) {
    return ctx.wait_then("read invitations from the store", [this, me]() -> Reply {
      const auto inv = storage_.show_invitation(me.id, settings_.poll_timeout);
      if (!inv) return text(std::string(w::kWaitForRequest));
      w::JsonRequestResponse r;
      r.type = w::kGameRequest;
      r.requestID = inv->id;
      r.otherUsername = inv->from.name;
      r.otherAvatar = std::to_string(inv->from.avatar);
      return json(w::dump_record(r));
    });
  }
  // Rejecting needs no levels, so it goes ahead without them.
  if (accept && !matches_.has_levels()) return text("NoLevels", 503);
  return ctx.wait_then("answer an invitation in the store", [this, me, accept, rid]() -> Reply {
    using Kind = Storage::Answer::Kind;
    const Matches::Fresh f = matches_.fresh(me.id);
    const auto a = storage_.answer_invitation(me.id, rid, accept, f.row, settings_.poll_timeout);
    if (a.kind == Kind::Gone) return text(std::string(accept ? w::kCanceled : w::kRejected));
    if (a.kind == Kind::Forbidden) return forbidden();
    if (a.kind == Kind::Rejected) return text(std::string(w::kRejected));
    const auto t = a.match ? matches_.adopt(f, *a.match, me.id, a.began) : std::nullopt;
    if (!t) return text(std::string(w::kCanceled));
    // An accept pressed again finds the match already begun and skips this, so the inviter is not
    // owed it a second time.
    if (a.began) {
      std::lock_guard lock(mu_);
      note_match(t->other, me, t->game_id);
      presence(t->other).owed_game = t->game_id;
    }
    return matches_.accepted(t->game_id);
  });
}

// Forgets idle presences and invitations and trims the queue. The lock is released between rounds,
// so other requests can get in.
void Lobby::sweep(Clock::Steady now) {
  constexpr int kChunk = 1000;  // items per hold of a lock, so requests never wait long behind a sweep
  for (bool more = true; more;) {
    std::lock_guard lock(mu_);
    int n = 0;
    // The count rises only when there is due work, since it is tested last. After 1000 items a
    // further due one takes n to 1001, which asks for another round; if nothing more is due, n
    // stays at 1000.
    while (!presence_deadlines_.empty() && presence_deadlines_.top().first <= now && n++ < kChunk) {
      const std::int64_t id = presence_deadlines_.top().second;
      presence_deadlines_.pop();
      auto it = presence_.find(id);
      if (it == presence_.end()) continue;
      // Polls do not move deadlines, so a due one is checked against the real times. With a forget
      // of 60 s, a presence made at 0 and polled at 50 comes due at 60; a sweep at 61 sees 11 s of
      // silence and sets it to 110.
      const auto last = std::max(it->second.last, it->second.last_show_request);
      if (now - last > settings_.forget) {
        presence_.erase(it);
      } else {
        presence_deadlines_.emplace(last + settings_.forget, id);
      }
    }
    while (!invite_deadlines_.empty() && invite_deadlines_.top().first <= now && n++ < kChunk) {
      const std::string id = invite_deadlines_.top().second;
      invite_deadlines_.pop();
      auto it = invites_.find(id);
      if (it == invites_.end()) continue;
      if (now - it->second.last_poll > settings_.forget) {
        drop_invite(id);
      } else {
        invite_deadlines_.emplace(it->second.last_poll + settings_.forget, id);
      }
    }
    // Stops at the first entry that still counts; the entries before it are dropped.
    while (!queue_.empty() && n++ < kChunk) {
      auto [id, seq] = queue_.front();
      auto it = presence_.find(id);
      if (it != presence_.end() && it->second.queued && it->second.seq == seq && live(it->second, now)) break;
      // Keeps the flag in step with the queue, but only if this entry is the player's latest
      // place.
      if (it != presence_.end() && it->second.seq == seq) it->second.queued = false;
      queue_.pop_front();
    }
    more = n > kChunk;
    // Entries of items dropped early (a withdrawn invitation) wait for their deadline; past twice the live
    // items the queues are built again, which costs a constant amount per entry that made them grow.
    if (invite_deadlines_.size() > 2 * invites_.size() + 1024) {
      Deadlines<std::string> fresh;
      for (const auto& [id, i] : invites_) fresh.emplace(i.last_poll + settings_.forget, id);
      invite_deadlines_.swap(fresh);
    }
    if (presence_deadlines_.size() > 2 * presence_.size() + 1024) {
      Deadlines<std::int64_t> fresh;
      // Uses the same last-activity time as the check above, so a rebuilt deadline matches what
      // that check would have set.
      for (const auto& [id, p] : presence_) fresh.emplace(std::max(p.last, p.last_show_request) + settings_.forget, id);
      presence_deadlines_.swap(fresh);
    }
  }
}

}  // namespace pellix::server
