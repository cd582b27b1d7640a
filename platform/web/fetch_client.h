#pragma once
// HTTP GET through the browser's fetch (Emscripten's fetch API). The browser completes requests
// between frames; finished replies wait in a queue until the main loop polls them, so a routine
// resumes inside the engine's frame, as with the desktop client.
#include <deque>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/http.h"

namespace px::web {

class FetchHttpClient : public HttpClient, public BackgroundWork {
 public:
  struct Options {
    unsigned long timeoutMs = 30000;
  };
  FetchHttpClient();
  explicit FetchHttpClient(Options options);
  ~FetchHttpClient() override;
  FetchHttpClient(const FetchHttpClient&) = delete;
  FetchHttpClient& operator=(const FetchHttpClient&) = delete;

  Pending<HttpResult> get(const std::string& url) override;
  void poll() override;
  std::size_t inFlight() const { return inFlight_; }

  struct Job;

 private:
  friend struct Job;
  Options options_;
  std::shared_ptr<bool> alive_;   // callbacks that arrive after the client went find it false
  std::deque<std::shared_ptr<Job>> finished_;
  std::size_t inFlight_ = 0;
};

// The result of a finished exchange: status 0 is a network error (the browser tells no more).
HttpResult fetchResult(unsigned short status, const std::string& statusText, std::string body);

}  // namespace px::web
