#pragma once
// Pointer and keyboard input as the platform pushes it each frame, and the camera that maps
// screen pixels (origin top-left) to world units.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/math.h"

namespace px {

class Camera {
 public:
  Vec2 center{0, 0};
  float viewHeight = 10;       // world units from the bottom to the top of the view
  int widthPx = 540;
  int heightPx = 960;
  Color background = Color::bytes(32, 40, 64);
  // Every text is drawn this many times its font size (the larger-text setting).
  float textScale = 1;

  float pixelsPerUnit() const { return static_cast<float>(heightPx) / viewHeight; }
  Vec2 worldToScreen(Vec2 w) const {
    const float ppu = pixelsPerUnit();
    return {(w.x - center.x) * ppu + static_cast<float>(widthPx) / 2.f,
            static_cast<float>(heightPx) / 2.f - (w.y - center.y) * ppu};
  }
  Vec2 screenToWorld(Vec2 s) const {
    const float ppu = pixelsPerUnit();
    return {(s.x - static_cast<float>(widthPx) / 2.f) / ppu + center.x,
            (static_cast<float>(heightPx) / 2.f - s.y) / ppu + center.y};
  }
};

enum class Key : std::uint8_t { Backspace, Enter, Escape, Tab, Space };

struct KeyPress {
  Key key;
  bool shift = false;
  // Bytes of the frame's typed text that came before this key.
  std::size_t textAt = 0;
  // Set by whatever acted on the press, so that nothing later in the frame acts on it again.
  bool taken = false;
};

class Input {
 public:
  // A queued move is merged into the move before it while the two together stay shorter than
  // this (view pixels): far less than a letter button, so a trace skips no letter, yet a fast
  // mouse does not queue a frame's worth of lag per frame.
  static constexpr float kPointerStepPx = 12.f;
  // Past this many waiting events, moves merge whatever their length.
  static constexpr std::size_t kMaxQueuedPointer = 32;

  // Pushed by the platform (or the automation driver) before a frame.
  // The pointer as it stands for the next frame, replacing any events still waiting.
  void setPointer(Vec2 screen, bool held) {
    queue_.clear();
    queue_.push_back({screen, held});
  }
  // One pointer event (a press, a move or a release) of those that came in since the last frame.
  // The engine takes one event per frame, in order, so each is seen at its own position: a press
  // and moves that arrived within one frame still touch every letter on the way.
  void queuePointer(Vec2 screen, bool held) {
    if (!queue_.empty() && queue_.back().held == held) {
      const Sample before = queue_.size() >= 2 ? queue_[queue_.size() - 2] : Sample{position_, held_};
      const bool move = before.held == held;
      if (move && (!held || distance(before.position, screen) < kPointerStepPx || queue_.size() >= kMaxQueuedPointer)) {
        queue_.back().position = screen;
        return;
      }
    }
    queue_.push_back({screen, held});
  }
  void typeText(const std::string& utf8) { pendingText_ += utf8; }
  void pressKey(Key k, bool shift = false) { pendingKeys_.push_back({k, shift, pendingText_.size(), false}); }

  // Called by the engine at the start of a frame: the next pointer event, if any, else the
  // pointer stays as it was.
  void beginFrame() {
    wasHeld_ = held_;
    if (!queue_.empty()) {
      held_ = queue_.front().held;
      position_ = queue_.front().position;
      queue_.pop_front();
    }
    text_ = std::move(pendingText_);
    pendingText_.clear();
    keys_ = std::move(pendingKeys_);
    pendingKeys_.clear();
    textTaken_ = false;
  }

  bool pointerHeld() const { return held_; }
  bool pointerDown() const { return held_ && !wasHeld_; }
  bool pointerUp() const { return !held_ && wasHeld_; }
  Vec2 pointerPosition() const { return position_; }
  std::size_t queuedPointerEvents() const { return queue_.size(); }
  const std::string& textThisFrame() const { return text_; }
  // A focused text field took this frame's typed text; nothing else types it.
  void takeText() { textTaken_ = true; }
  bool textTaken() const { return textTaken_; }
  bool enterThisFrame() const { return count(Key::Enter) > 0; }

  // This frame's key presses in the order pressed. A component that acts on a press takes it,
  // so whatever handles keys later in the frame (the menus' keyboard focus) leaves it alone.
  const std::vector<KeyPress>& keysThisFrame() const { return keys_; }
  std::vector<KeyPress>& keysThisFrame() { return keys_; }

 private:
  int count(Key k) const {
    int n = 0;
    for (const KeyPress& p : keys_) n += p.key == k ? 1 : 0;
    return n;
  }

  struct Sample {
    Vec2 position;
    bool held;
  };
  std::deque<Sample> queue_;
  Vec2 position_{};
  bool held_ = false, wasHeld_ = false;
  std::string pendingText_, text_;
  std::vector<KeyPress> pendingKeys_, keys_;
  bool textTaken_ = false;
};

}  // namespace px
