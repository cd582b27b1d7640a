// Writes to the store off the request path: changes queue up and one thread applies them in batches.
#pragma once

#include "server/storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::server {

class WriteBehind {
 public:
  using Log = std::function<void(const std::string&)>;
  WriteBehind(Storage& storage, Log log, std::chrono::milliseconds retry = std::chrono::milliseconds(500));
  ~WriteBehind();  // drains the queue before the thread ends
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  void push(Write w);
  void push(std::vector<Write> ws);
  // Blocks until everything pushed before the call is stored or has failed once; false when a batch is
  // still waiting for another try.
  bool drain();

 private:
  void run();

  Storage& storage_;
  Log log_;
  std::chrono::milliseconds retry_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<Write> queue_;
  std::uint64_t pushed_ = 0;    // writes queued so far
  std::uint64_t finished_ = 0;  // writes stored, or tried once, so far
  bool failing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pellix::server
