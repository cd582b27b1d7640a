#include "server/write_behind.h"

namespace pellix::server {

WriteBehind::WriteBehind(Storage& storage, Log log, Collect collect, std::chrono::milliseconds retry,
                         std::chrono::milliseconds behind)
    : storage_(storage), log_(std::move(log)), collect_(std::move(collect)), retry_(retry), behind_(behind) {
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

std::uint64_t WriteBehind::push(Write w) {
  std::uint64_t ticket;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(w));
    ticket = ++pushed_;
  }
  wake_.notify_one();
  return ticket;
}

std::uint64_t WriteBehind::push(std::vector<Write> ws) {
  std::uint64_t ticket;
  {
    std::lock_guard lock(mu_);
    if (ws.empty()) return pushed_;
    pushed_ += ws.size();
    ticket = pushed_;
    for (auto& w : ws) queue_.push_back(std::move(w));
  }
  wake_.notify_one();
  return ticket;
}

void WriteBehind::poke() {
  bool was;
  {
    std::lock_guard lock(mu_);
    was = poked_;
    poked_ = true;
  }
  if (!was) wake_.notify_one();
}

void WriteBehind::on_result(Settled settled) {
  std::lock_guard lock(mu_);
  settled_ = std::move(settled);
}

void WriteBehind::when_stored(std::uint64_t ticket, Done done) {
  std::unique_lock lock(mu_);
  if (ticket <= stored_) {
    lock.unlock();
    done(true);
  } else if (ticket <= tried_) {
    lock.unlock();
    done(false);
  } else {
    waiters_.emplace(ticket, std::move(done));
  }
}

bool WriteBehind::wait(std::uint64_t ticket) {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return tried_ >= ticket; });
  return stored_ >= ticket;
}

bool WriteBehind::drain() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = pushed_;
  poked_ = true;
  wake_.notify_one();
  done_.wait(lock, [&] { return tried_ >= target && !poked_; });
  return !failing_;
}

void WriteBehind::run() {
  std::vector<Write> kept;  // a failed batch stays here and goes first next time
  std::unique_lock lock(mu_);
  for (;;) {
    if (kept.empty()) {
      wake_.wait(lock, [&] { return stop_ || poked_ || !queue_.empty(); });
      // Progress alone waits a moment so that one batch carries many reports.
      if (queue_.empty() && !stop_) wake_.wait_for(lock, behind_, [&] { return stop_ || !queue_.empty(); });
    }
    if (stop_ && queue_.empty() && kept.empty() && !poked_) break;
    poked_ = false;
    lock.unlock();
    // Progress is gathered before the queue is taken: a match decided after this snapshot has its
    // confirming writes queued after it, so they land in this batch or a later one, never before it.
    std::vector<Write> batch = std::move(kept);
    kept.clear();
    if (collect_) collect_(batch);
    lock.lock();
    for (auto& w : queue_) batch.push_back(std::move(w));
    queue_.clear();
    const std::uint64_t upto = pushed_;
    lock.unlock();
    std::string error;
    bool ok = batch.empty() || storage_.apply(batch, error);
    if (!ok) {
      if (log_) log_("store write failed, keeping " + std::to_string(batch.size()) + " changes for another try: " + error);
      kept = std::move(batch);
    }
    lock.lock();
    if (ok && settled_) {
      const Settled settled = settled_;
      lock.unlock();
      for (const auto& w : batch) {
        const auto* r = std::get_if<ResultRow>(&w);
        if (r && !(r->outcome && r->outcome->load() == kRefused)) settled(*r);
      }
      lock.lock();
    }
    tried_ = upto;
    if (ok) stored_ = upto;
    failing_ = !ok;
    std::vector<std::pair<bool, Done>> calls;
    for (auto it = waiters_.begin(); it != waiters_.end() && it->first <= upto;) {
      calls.emplace_back(ok, std::move(it->second));
      it = waiters_.erase(it);
    }
    done_.notify_all();
    if (!calls.empty()) {
      lock.unlock();
      for (auto& [stored, call] : calls) call(stored);
      lock.lock();
    }
    if (!ok) {
      // Back off before the next try; a stop gives up after one more attempt.
      if (stop_) {
        lock.unlock();
        if (!storage_.apply(kept, error) && log_) log_("store write failed at shutdown: " + error);
        lock.lock();
        break;
      }
      wake_.wait_for(lock, retry_, [&] { return stop_; });
    }
  }
  // Anyone still waiting hears the outcome rather than hanging.
  auto left = std::move(waiters_);
  waiters_.clear();
  const std::uint64_t stored = stored_;
  lock.unlock();
  for (auto& [ticket, call] : left) call(ticket <= stored);
}

}  // namespace pellix::server
