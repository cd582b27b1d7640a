// A request on its way through the server's parts: the reply it gets, and the context it carries down
// the handlers and through a wait on the store.
#pragma once

#include "server/clock.h"
#include "server/rate_limit.h"
#include "server/settings.h"
#include "server/storage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pellix::server {

struct Reply {
  int status = 200;
  std::string body;
  bool json = false;
  // The reply confirms changes: it may go out only once this store ticket has committed (0: at once).
  std::uint64_t ticket = 0;
  // Runs once the ticket has committed, before the reply goes out: what the store decided (a name taken on
  // another node, a gift already paid) becomes the reply. Short; never blocks.
  std::function<void(Reply&)> finish;
  // Set instead of everything above when the request must first wait on the shared store: the caller runs
  // it off its event loop and answers with the Reply it returns.
  std::function<Reply()> defer;
};

// A player as the lobby and the matches name it.
struct PlayerInfo {
  std::int64_t id = 0;
  std::string name;
  std::int64_t avatar = 0;
};

// What every request of one server counts against, and how one is handled again after a wait on the store.
struct RequestPath {
  RateLimiter& limiter;
  const Limits& limits;
  const Clock& clock;
  const std::function<void(const std::string&)>& log;
  // Handles a request again; `waited` holds every kind of wait its passes so far have made.
  std::function<Reply(std::string_view target, std::string_view peer, int waited)> again;
};

// One request as its handlers see it: where it came from, what its earlier passes have already waited for
// on the shared store, and the limits it counts against. It lives as long as the handlers' call; the
// continuation of a wait keeps copies of what it needs.
class RequestContext {
 public:
  // Each kind of wait happens at most once a request, and the limits count its first pass only.
  static constexpr int kFetched = 1;   // an account signed up on another node
  static constexpr int kTaken = 2;     // a match taken over from the store
  static constexpr int kRecalled = 4;  // a pairing made by a node that may be gone
  static constexpr int kQueued = 8;    // a poll on the store's waiting queue
  static constexpr int kCodeRead = 16;  // a transfer code, which another node may have made
  static constexpr int kFetchedOther = 32;  // the other player a request names, also signed up elsewhere

  RequestContext(const RequestPath& path, std::string_view target, std::string_view peer, int waited)
      : path_(path), target_(target), peer_(peer), waited_(waited) {}

  std::string_view peer() const { return peer_; }
  bool waited(int kind) const { return (waited_ & kind) != 0; }
  // Each counts one request against its bucket, on the first pass only; true when over it.
  bool over_address_rate() const;  // requests that name no valid credential, by remote address
  bool over_player_rate(std::int64_t id) const;
  bool over_signup_rate() const;
  // The same against the address on whichever pass: for a verdict that only comes after a wait on the store.
  bool over_address_rate_now() const;
  // The reply that runs `work` off the event loop and then handles this request again with `kind` waited
  // for; a store error in `work` is logged as "cannot <what>: ..." and answered "StoreUnavailable".
  Reply wait_then_again(int kind, std::string what, std::function<void()> work) const;
  // The reply that runs `work` off the event loop and answers what it returns; a store error is logged and
  // answered as above.
  Reply wait_then(std::string what, std::function<Reply()> work) const;

 private:
  const RequestPath& path_;
  std::string_view target_;
  std::string_view peer_;
  int waited_;
};

// The replies the parts share.
namespace replies {
Reply text(std::string body, int status = 200);
Reply json(std::string body);
inline Reply bad(const std::string& why) { return text("BadRequest: " + why, 400); }
inline Reply forbidden() { return text("Forbidden", 403); }
inline Reply too_many() { return text("TooManyRequests", 429); }
inline Reply unavailable() { return text("StoreUnavailable", 503); }
inline Reply confirmed(Reply r, std::uint64_t ticket) {
  r.ticket = ticket;
  return r;
}
// A reply that tells a match's result: it waits for the result's commit, and a result the store refused
// (another node had taken the match over) is not told.
Reply on_result(Reply r, std::uint64_t ticket, Outcome result);
}  // namespace replies

// Lower-case hex of `bytes` random bytes: match, invitation and salt ids.
std::string random_hex(std::size_t bytes);
// Lower-case hex, as the stored salts and hashes are written.
std::string to_hex(const unsigned char* bytes, std::size_t n);

}  // namespace pellix::server
