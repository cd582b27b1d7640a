#pragma once
// HTTP GET for the game's server requests. Replies are handed to the main loop: a routine that
// awaits a request resumes inside the engine's frame, one reply at a time, in order of arrival.
#include <memory>
#include <string>

#include "platform/routine.h"

namespace px {

struct HttpResult {
  // False for a network error (no connection, no name resolution, a broken transfer, a time-out)
  // or an HTTP status of 400 or above. A failed result carries no body: it is never read.
  bool ok = false;
  long status = 0;
  std::string error;
  std::string body;   // UTF-8 text
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Pending<HttpResult> get(const std::string& url) = 0;
};

// Percent-encodes a value as a URL query component (UTF-8; unreserved characters stay).
std::string urlEncode(const std::string& value);

}  // namespace px
