#pragma once
// libcurl's multi interface on a background thread, which loads libcurl for the first request;
// finished replies wait in a queue until the main loop polls them.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/engine.h"
#include "platform/http.h"

namespace px {

class CurlHttpClient : public HttpClient, public BackgroundWork {
 public:
  struct Options {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    // A reply past either cap fails as a whole: a hostile or broken server cannot make the game
    // hold more than this for one request.
    std::size_t maxBodyBytes = std::size_t{1} << 20;
    std::size_t maxHeaderBytes = std::size_t{64} << 10;
    // PEM file of the certificate authority that https servers are checked against (a private CA); empty:
    // the system's. Certificates are always verified, name included.
    std::string caFile;
  };
  CurlHttpClient();
  explicit CurlHttpClient(Options options);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Pending<HttpResult> get(const std::string& url) override;
  // Requests made from now on check https servers against this CA file (see Options::caFile).
  void setCaFile(const std::string& path);
  // Main thread: completes finished requests in order of arrival.
  void poll() override;
  // Requests sent and not yet handed back.
  std::size_t inFlight() const;

 private:
  struct Job;
  void run();

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> incoming_;
  std::deque<std::shared_ptr<Job>> finished_;
  std::size_t inFlight_ = 0;
  unsigned polls_ = 0;
  bool stopping_ = false;
  void* wakeup_ = nullptr;   // the multi handle, for curl_multi_wakeup
  std::thread worker_;
};

}  // namespace px
