#pragma once
// Timed routines as C++20 coroutines. A routine is owned by the component that started it and
// dies with that component's object; it never outlives the frames it was written for.
//
// Rules for writers of routines: never make a capturing lambda a coroutine (captures die at the
// first suspension); pass everything as parameters. Member coroutines may use `this`, since the
// owner outlives its routines by construction.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/coroutine.h"

namespace px {

class Scheduler;
struct RoutineEntry;

// What a suspended routine waits for.
enum class WakeKind : std::uint8_t { None, Time, NextFrame, EndOfFrame, External };

class Routine {
 public:
  struct promise_type {
    RoutineEntry* entry = nullptr;             // the scheduler entry of the whole chain
    std::coroutine_handle<> continuation;      // the routine that awaits this one, if nested
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { reset(); }

  Handle release() { return std::exchange(h_, {}); }
  explicit operator bool() const { return static_cast<bool>(h_); }

  // Awaiting a routine runs it as part of the caller's chain, to its end.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept;
  void await_resume() const {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// Identifies a started routine; stale ids are harmless.
struct RoutineId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(RoutineId, RoutineId) = default;
};

struct RoutineEntry {
  std::uint64_t id = 0;
  std::uint64_t ownerKey = 0;        // object key of the owner; 0 = engine-level
  Routine::Handle root;
  std::coroutine_handle<> leaf;      // the innermost frame to resume
  WakeKind wake = WakeKind::None;
  double wakeTime = 0;
  std::uint64_t wakeFrame = 0;
  bool stopped = false;
  bool finished = false;
  bool running = false;
};

// Awaitables. They only work inside routines started through a Scheduler.
struct WaitSeconds {
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};

// A result that arrives later (an HTTP reply, a platform callback). The routine that awaits it
// resumes inside complete(), so results are handled one at a time, in the order they complete.
template <class T>
class Pending {
 public:
  struct State {
    std::optional<T> value;
    std::uint64_t waiterId = 0;
    std::coroutine_handle<> leaf;
    std::function<void(const T&)> onReady;   // for callers that are not routines
  };
  Pending() : s_(std::make_shared<State>()) {}
  bool ready() const { return s_->value.has_value(); }
  const T& value() const { return *s_->value; }
  void complete(T v);   // defined below
  void then(std::function<void(const T&)> fn) {
    if (ready()) fn(*s_->value);
    else s_->onReady = std::move(fn);
  }
  bool await_ready() const noexcept { return ready(); }
  void await_suspend(std::coroutine_handle<> h) const;
  const T& await_resume() const { return *s_->value; }

 private:
  std::shared_ptr<State> s_;
};

class Scheduler {
 public:
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts a routine and runs it up to its first wait before returning.
  RoutineId start(Routine r, std::uint64_t ownerKey);
  void stop(RoutineId id);
  void stopOwner(std::uint64_t ownerKey);
  bool running(RoutineId id) const;
  std::size_t count() const;

  // Frame phases, called by the engine.
  void resumeTimed(double now, std::uint64_t frame);
  void resumeEndOfFrame(std::uint64_t frame);
  void sweep();

  // Game time of the soonest routine waiting on time; -infinity when one waits for the next
  // frame, +infinity when none waits on either. One waiting for a frame's end only looks at
  // what that frame did: it is no reason to run frames.
  double nextWake() const;

  double now() const { return now_; }
  std::uint64_t frame() const { return frame_; }
  void setClock(double now, std::uint64_t frame) { now_ = now; frame_ = frame; }

  // The entry of the routine that is running right now (for the awaitables).
  static RoutineEntry* current();
  static Scheduler* active();
  void resumeEntry(RoutineEntry* e);
  RoutineEntry* find(std::uint64_t id) const;

 private:
  std::vector<std::unique_ptr<RoutineEntry>> entries_;
  std::uint64_t nextId_ = 1;
  double now_ = 0;
  std::uint64_t frame_ = 0;
  bool inEndOfFrame_ = false;
  friend struct EndOfFrame;
};

template <class T>
void Pending<T>::complete(T v) {
  if (s_->value) return;
  s_->value = std::move(v);
  auto keep = s_;
  if (keep->waiterId != 0) {
    const std::uint64_t id = std::exchange(keep->waiterId, 0);
    // The waiter may have been stopped with its owner meanwhile: look it up, never trust a pointer.
    if (Scheduler* sch = Scheduler::active()) {
      if (RoutineEntry* e = sch->find(id); e && !e->stopped && !e->finished && e->wake == WakeKind::External) {
        e->leaf = keep->leaf;
        sch->resumeEntry(e);
      }
    }
  } else if (keep->onReady) {
    auto fn = std::move(keep->onReady);
    fn(*keep->value);
  }
}

template <class T>
void Pending<T>::await_suspend(std::coroutine_handle<> h) const {
  RoutineEntry* e = Scheduler::current();
  s_->waiterId = e ? e->id : 0;
  s_->leaf = h;
  if (e) {
    e->wake = WakeKind::External;
    e->leaf = h;
  }
}

}  // namespace px
