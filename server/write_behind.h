// Writes to the store off the request path, in batches of one transaction each (group commit).
//
// A change that a reply confirms is pushed and gets a ticket; the reply goes out once the batch holding
// that ticket has committed, a few milliseconds later. Match progress is not pushed: the owner marks it
// and the writer gathers it through `collect` at the start of every batch, within `behind` of a poke.
#pragma once

#include "server/storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix::server {

class WriteBehind {
 public:
  using Log = std::function<void(const std::string&)>;
  using Collect = std::function<void(std::vector<Write>&)>;
  using Done = std::function<void(bool stored)>;
  using Settled = std::function<void(const ResultRow&)>;

  WriteBehind(Storage& storage, Log log, Collect collect = {},
              std::chrono::milliseconds retry = std::chrono::milliseconds(500),
              std::chrono::milliseconds behind = std::chrono::milliseconds(10));
  ~WriteBehind();  // writes what is queued and collected before the thread ends
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Returns the ticket of the change (of the last one for several).
  std::uint64_t push(Write w);
  std::uint64_t push(std::vector<Write> ws);
  // There is progress for `collect`; the next batch starts within `behind`.
  void poke();
  // Calls `done` once the ticket's batch has committed (true) or failed (false; the change stays queued and
  // is tried again). It runs on the writer thread, or at once when the outcome is known, so it must be short.
  // Ticket 0 is always stored.
  void when_stored(std::uint64_t ticket, Done done);
  // Called on the writer thread for each result the store has taken (not refused), once its batch has
  // committed and before the replies waiting on that batch go out. Set before the first push.
  void on_result(Settled settled);
  // Blocking form of when_stored.
  bool wait(std::uint64_t ticket);
  // Blocks until everything pushed before the call is stored or has failed once; false when a batch is
  // still waiting for another try.
  bool drain();

 private:
  void run();

  Storage& storage_;
  Log log_;
  Collect collect_;
  Settled settled_;
  std::chrono::milliseconds retry_;
  std::chrono::milliseconds behind_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<Write> queue_;
  std::multimap<std::uint64_t, Done> waiters_;
  std::uint64_t pushed_ = 0;   // tickets handed out so far
  std::uint64_t stored_ = 0;   // every ticket up to this one is committed
  std::uint64_t tried_ = 0;    // every ticket up to this one is committed or has failed once
  bool poked_ = false;
  bool failing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pellix::server
