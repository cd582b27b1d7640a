#include "server/write_behind.h"

namespace pellix::server {

WriteBehind::WriteBehind(Storage& storage, Log log, std::chrono::milliseconds retry)
    : storage_(storage), log_(std::move(log)), retry_(retry) {
  thread_ = std::thread([this] { run(); });
}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WriteBehind::push(Write w) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(w));
    ++pushed_;
  }
  wake_.notify_one();
}

void WriteBehind::push(std::vector<Write> ws) {
  if (ws.empty()) return;
  {
    std::lock_guard lock(mu_);
    pushed_ += ws.size();
    for (auto& w : ws) queue_.push_back(std::move(w));
  }
  wake_.notify_one();
}

bool WriteBehind::drain() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = pushed_;
  wake_.notify_one();
  done_.wait(lock, [&] { return finished_ >= target; });
  return !failing_;
}

void WriteBehind::run() {
  std::vector<Write> batch;  // a failed batch stays here and goes first next time
  std::unique_lock lock(mu_);
  for (;;) {
    if (batch.empty()) wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_ && queue_.empty() && batch.empty()) break;
    for (auto& w : queue_) batch.push_back(std::move(w));
    queue_.clear();
    const std::uint64_t upto = pushed_;
    lock.unlock();
    std::string error;
    const bool ok = storage_.apply(batch, error);
    if (ok) {
      batch.clear();
    } else if (log_) {
      log_("store write failed, keeping " + std::to_string(batch.size()) + " changes for another try: " + error);
    }
    lock.lock();
    finished_ = upto;
    failing_ = !ok;
    done_.notify_all();
    if (!ok) {
      // Back off before the next try; a stop gives up after one more attempt.
      if (stop_) {
        lock.unlock();
        if (!storage_.apply(batch, error) && log_) log_("store write failed at shutdown: " + error);
        lock.lock();
        break;
      }
      wake_.wait_for(lock, retry_, [&] { return stop_; });
    }
  }
}

}  // namespace pellix::server
