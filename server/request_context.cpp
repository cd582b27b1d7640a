/*
 * Applies the rate limits to a request and builds its replies, including those that must first
 * wait on the store. Such a wait is packed into the reply's defer function, which does the work
 * when called and then either handles the request again or returns the work's own reply. The
 * waited_ flags travel with a repeated request, so the limits that test them don't charge it
 * twice.
 */
#include "server/request_context.h"

#include <openssl/rand.h>

#include <exception>
#include <random>
#include <vector>

namespace pellix::server {

namespace {
// A bucket's key: what it limits, then whose.
std::string bucket_key(char kind, std::string_view who) {
  // The kind keeps an address's request bucket and its signup bucket apart in the one text table.
  std::string key;
  key.reserve(who.size() + 1);
  key.push_back(kind);
  key.append(who);
  return key;
}
}  // namespace

bool RequestContext::over_address_rate() const {
  return !waited_ && !peer_.empty() &&
         !path_.limiter.allow(bucket_key('a', peer_), path_.limits.per_address, path_.clock.steady());
}

// Unlike over_address_rate, this takes a token even when the request has already waited. An empty
// peer is not limited.
bool RequestContext::over_address_rate_now() const {
  return !peer_.empty() && !path_.limiter.allow(bucket_key('a', peer_), path_.limits.per_address, path_.clock.steady());
}

bool RequestContext::over_player_rate(std::int64_t id) const {
  // A request handled again after waiting on the store was counted the first time.
  return !waited_ && !path_.limiter.allow(id, path_.limits.per_player, path_.clock.steady());
}

bool RequestContext::over_signup_rate() const {
  return !waited_ && !peer_.empty() &&
         !path_.limiter.allow(bucket_key('s', peer_), path_.limits.signups, path_.clock.steady());
}

namespace {

// A wait on the store that failed: logged, and answered as the store being out of reach.
Reply failed(const RequestPath& path, const std::string& what, const std::exception& e) {
  if (path.log) {
    std::string line = "cannot ";
    line += what;
    line += ": ";
    line += e.what();
    path.log(line);
  }
  return replies::unavailable();
}

}  // namespace

Reply RequestContext::wait_then_again(int kind, std::string what, std::function<void()> work) const {
  Reply r;
  // Target and peer are copied because the function may run after this context is gone; path is
  // held by reference and must outlive the reply. Kinds add up as bits: waited 1 with kind 2 gives
  // 3.
  r.defer = [&path = path_, target = std::string(target_), peer = std::string(peer_), waited = waited_ | kind,
             what = std::move(what), work = std::move(work)]() -> Reply {
    try {
      work();
    } catch (const std::exception& e) {
      return failed(path, what, e);
    }
    // Outside the try, so only a failure of the work itself is answered as the store being
    // unavailable.
    return path.again(target, peer, waited);
  };
  return r;
}

Reply RequestContext::wait_then(std::string what, std::function<Reply()> work) const {
  Reply r;
  r.defer = [&path = path_, what = std::move(what), work = std::move(work)]() -> Reply {
    try {
      return work();
    } catch (const std::exception& e) {
      return failed(path, what, e);
    }
  };
  return r;
}

namespace replies {

Reply text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply json(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.json = true;
  return r;
}

Reply on_result(Reply r, std::uint64_t ticket, Outcome result) {
  r.ticket = ticket;
  if (result) {
    // The outcome is read when finish runs, not here, so a refusal that comes after the reply was
    // built still replaces it with a 503. Without a result the reply stays as it is.
    r.finish = [result](Reply& out) {
      if (result->load() != kRefused) return;
      out.status = 503;
      out.body = "StoreUnavailable";
      out.json = false;
    };
  }
  return r;
}

}  // namespace replies

std::string to_hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first, always two digits a byte: 0x0F gives "0f".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // RAND_bytes returns 1 on success; on any other result the whole buffer is filled anew. The text
  // is twice as long as the byte count, so 16 bytes give 32 characters.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    // OpenSSL's generator failing is not something to limp on with a guessable id.
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  return to_hex(buf.data(), buf.size());
}

}  // namespace pellix::server
