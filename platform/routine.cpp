#include "platform/routine.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "platform/log.h"

namespace px {
namespace {
thread_local RoutineEntry* g_current = nullptr;
Scheduler* g_active = nullptr;
}  // namespace

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto& p = h.promise();
  if (p.continuation) {
    if (p.entry) p.entry->leaf = p.continuation;
    return p.continuation;
  }
  return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
  error = std::current_exception();
  if (!continuation) {
    // A failing step ends the routine there; what was done before stays done.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& ex) {
      log::line(std::string("Routine stopped: ") + ex.what());
    } catch (...) {
      log::line("Routine stopped: unknown error");
    }
  }
}

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> awaiting) noexcept {
  auto& p = h_.promise();
  p.continuation = awaiting;
  p.entry = Scheduler::current();
  if (p.entry) p.entry->leaf = h_;
  return h_;
}

void WaitSeconds::await_suspend(std::coroutine_handle<> h) const {
  if (RoutineEntry* e = Scheduler::current()) {
    e->wake = WakeKind::Time;
    e->wakeTime = Scheduler::active()->now() + seconds;
    e->leaf = h;
  }
}

void NextFrame::await_suspend(std::coroutine_handle<> h) const {
  if (RoutineEntry* e = Scheduler::current()) {
    e->wake = WakeKind::NextFrame;
    e->wakeFrame = Scheduler::active()->frame();
    e->leaf = h;
  }
}

void EndOfFrame::await_suspend(std::coroutine_handle<> h) const {
  if (RoutineEntry* e = Scheduler::current()) {
    Scheduler* s = Scheduler::active();
    e->wake = WakeKind::EndOfFrame;
    e->wakeFrame = s->inEndOfFrame_ ? s->frame() + 1 : s->frame();
    e->leaf = h;
  }
}

Scheduler::Scheduler() { g_active = this; }

Scheduler::~Scheduler() {
  for (auto& e : entries_) {
    if (e->root) e->root.destroy();
  }
  if (g_active == this) g_active = nullptr;
}

RoutineEntry* Scheduler::current() { return g_current; }
Scheduler* Scheduler::active() { return g_active; }

RoutineEntry* Scheduler::find(std::uint64_t id) const {
  // Entries are kept in start order, so ids are sorted.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const std::unique_ptr<RoutineEntry>& e, std::uint64_t v) { return e->id < v; });
  if (it != entries_.end() && (*it)->id == id) return it->get();
  return nullptr;
}

RoutineId Scheduler::start(Routine r, std::uint64_t ownerKey) {
  auto h = r.release();
  if (!h) return {};
  auto entry = std::make_unique<RoutineEntry>();
  RoutineEntry* e = entry.get();
  e->id = nextId_++;
  e->ownerKey = ownerKey;
  e->root = h;
  e->leaf = h;
  h.promise().entry = e;
  entries_.push_back(std::move(entry));
  const RoutineId id{e->id};
  resumeEntry(e);
  return id;
}

void Scheduler::resumeEntry(RoutineEntry* e) {
  if (e->stopped || e->finished || e->running) return;
  RoutineEntry* previous = g_current;
  g_current = e;
  e->running = true;
  e->wake = WakeKind::None;
  e->leaf.resume();
  e->running = false;
  g_current = previous;
  if (e->root.done()) e->finished = true;
}

void Scheduler::stop(RoutineId id) {
  if (RoutineEntry* e = find(id.value)) e->stopped = true;
}

void Scheduler::stopOwner(std::uint64_t ownerKey) {
  for (auto& e : entries_) {
    if (e->ownerKey == ownerKey) e->stopped = true;
  }
}

bool Scheduler::running(RoutineId id) const {
  const RoutineEntry* e = find(id.value);
  return e && !e->stopped && !e->finished;
}

std::size_t Scheduler::count() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
    return !e->stopped && !e->finished;
  }));
}

void Scheduler::resumeTimed(double now, std::uint64_t frame) {
  now_ = now;
  frame_ = frame;
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineEntry* e = entries_[i].get();
    if (e->stopped || e->finished || e->running) continue;
    const bool due = (e->wake == WakeKind::Time && now + 1e-9 >= e->wakeTime) ||
                     (e->wake == WakeKind::NextFrame && frame > e->wakeFrame);
    if (due) resumeEntry(e);
  }
}

double Scheduler::nextWake() const {
  double soonest = std::numeric_limits<double>::infinity();
  for (const auto& e : entries_) {
    if (e->stopped || e->finished) continue;
    if (e->wake == WakeKind::NextFrame) return -soonest;
    if (e->wake == WakeKind::Time) soonest = std::min(soonest, e->wakeTime);
  }
  return soonest;
}

void Scheduler::resumeEndOfFrame(std::uint64_t frame) {
  inEndOfFrame_ = true;
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineEntry* e = entries_[i].get();
    if (e->stopped || e->finished || e->running) continue;
    if (e->wake == WakeKind::EndOfFrame && e->wakeFrame <= frame) resumeEntry(e);
  }
  inEndOfFrame_ = false;
}

void Scheduler::sweep() {
  auto dead = [](const std::unique_ptr<RoutineEntry>& e) { return (e->stopped || e->finished) && !e->running; };
  for (auto& e : entries_) {
    if (dead(e) && e->root) {
      e->root.destroy();
      e->root = {};
    }
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), dead), entries_.end());
}

}  // namespace px
