#pragma once
// Tweens of position, scale and rotation (and of any float through a setter). A tween holds its
// target's key and resolves it every step: when the target is gone it dies without a word.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace px {

enum class Ease : std::uint8_t {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};

// The standard Penner curves on normalised time t in [0, 1].
float ease(Ease e, float t);
std::optional<Ease> easeFromName(std::string_view name);

struct TweenId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
};

enum class TweenKind : std::uint8_t { Move, LocalMove, Scale, Rotate, RotateBy, Value };

class Tween {
 public:
  // Chainable settings, applied before the tween's first step.
  Tween& setEase(Ease e) { ease_ = e; return *this; }
  Tween& setDelay(double seconds) { delay_ = seconds; return *this; }
  // loops plays of the tween (-1 for ever); yoyo plays every second one backwards.
  Tween& setLoops(int loops, bool yoyo) { loops_ = loops; yoyo_ = yoyo; return *this; }
  Tween& onComplete(std::function<void()> fn) { onComplete_ = std::move(fn); return *this; }
  TweenId id() const { return {id_}; }

 private:
  friend class TweenSystem;
  std::uint64_t id_ = 0;
  TweenKind kind_ = TweenKind::Move;
  ObjectKey target_ = 0;
  GameObject* targetPtr_ = nullptr;
  Vec3 to_{};
  Vec3 from_{};
  float toValue_ = 0, fromValue_ = 0;
  std::function<void(float)> setter_;
  double duration_ = 0;
  double delay_ = 0;
  double elapsed_ = 0;
  int loops_ = 1;
  bool yoyo_ = false;
  bool started_ = false;
  bool dead_ = false;
  std::uint64_t createdFrame_ = 0;
  Ease ease_ = Ease::OutQuad;   // the tweening library's usual default
  std::function<void()> onComplete_;
};

class TweenSystem {
 public:
  Tween& move(GameObject& target, Vec3 worldTo, double duration);
  Tween& moveLocal(GameObject& target, Vec3 localTo, double duration);
  Tween& scale(GameObject& target, Vec3 to, double duration);
  // To an angle by the shortest way.
  Tween& rotate(GameObject& target, float toDegrees, double duration);
  // By an angle, however large, relative to the angle at start.
  Tween& rotateBy(GameObject& target, float byDegrees, double duration);
  // Any float of the owner through a setter; stops with the owner.
  Tween& value(GameObject& owner, float from, float to, double duration, std::function<void(float)> setter);

  void kill(TweenId id);
  void killTarget(ObjectKey key);
  bool running(TweenId id) const;
  std::size_t count() const;

  // Advances every tween made before this frame by dt.
  void step(double dt, std::uint64_t frame);
  void setFrame(std::uint64_t frame) { frame_ = frame; }
  // The engine whose objects the tweens move (set by the engine).
  void setEngine(const Engine& e) { engine_ = &e; }

 private:
  Tween& add(TweenKind kind, GameObject& target, double duration);
  void apply(Tween& t, float eased);
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::uint64_t nextId_ = 1;
  std::uint64_t frame_ = 0;
  const Engine* engine_ = nullptr;
};

}  // namespace px
