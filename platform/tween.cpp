#include "platform/tween.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/engine.h"

namespace px {
namespace {

constexpr float kBack = 1.70158f;

float outBounce(float t) {
  constexpr float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) { t -= 1.5f / d1; return n1 * t * t + 0.75f; }
  if (t < 2.5f / d1) { t -= 2.25f / d1; return n1 * t * t + 0.9375f; }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}

float normaliseDelta(float d) {
  d = std::fmod(d, 360.f);
  if (d > 180.f) d -= 360.f;
  if (d <= -180.f) d += 360.f;
  return d;
}

}  // namespace

float ease(Ease e, float t) {
  t = std::clamp(t, 0.f, 1.f);
  switch (e) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - std::pow(1 - t, 3.f);
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1 - std::pow(1 - t, 4.f);
    case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.f) / 2;
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: return 1 - std::pow(1 - t, 5.f);
    case Ease::InOutQuint: return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.f) / 2;
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.f, 10 * t - 10);
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.f)) + 1) / 2;
    case Ease::InBack: return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: return 1 + (kBack + 1) * std::pow(t - 1, 3.f) + kBack * std::pow(t - 1, 2.f);
    case Ease::InOutBack: {
      constexpr float c2 = kBack * 1.525f;
      return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    }
    case Ease::InElastic: {
      constexpr float c4 = 2 * kPi / 3;
      if (t == 0 || t == 1) return t;
      return -std::pow(2.f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    }
    case Ease::OutElastic: {
      constexpr float c4 = 2 * kPi / 3;
      if (t == 0 || t == 1) return t;
      return std::pow(2.f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    }
    case Ease::InOutElastic: {
      constexpr float c5 = 2 * kPi / 4.5f;
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? -(std::pow(2.f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    }
    case Ease::InBounce: return 1 - outBounce(1 - t);
    case Ease::OutBounce: return outBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - outBounce(1 - 2 * t)) / 2 : (1 + outBounce(2 * t - 1)) / 2;
  }
  return t;
}

std::optional<Ease> easeFromName(std::string_view name) {
  static const std::array<std::pair<std::string_view, Ease>, 31> names{{
      {"Linear", Ease::Linear},       {"InSine", Ease::InSine},         {"OutSine", Ease::OutSine},
      {"InOutSine", Ease::InOutSine}, {"InQuad", Ease::InQuad},         {"OutQuad", Ease::OutQuad},
      {"InOutQuad", Ease::InOutQuad}, {"InCubic", Ease::InCubic},       {"OutCubic", Ease::OutCubic},
      {"InOutCubic", Ease::InOutCubic}, {"InQuart", Ease::InQuart},     {"OutQuart", Ease::OutQuart},
      {"InOutQuart", Ease::InOutQuart}, {"InQuint", Ease::InQuint},     {"OutQuint", Ease::OutQuint},
      {"InOutQuint", Ease::InOutQuint}, {"InExpo", Ease::InExpo},       {"OutExpo", Ease::OutExpo},
      {"InOutExpo", Ease::InOutExpo}, {"InCirc", Ease::InCirc},         {"OutCirc", Ease::OutCirc},
      {"InOutCirc", Ease::InOutCirc}, {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
      {"InOutBack", Ease::InOutBack}, {"InElastic", Ease::InElastic},   {"OutElastic", Ease::OutElastic},
      {"InOutElastic", Ease::InOutElastic}, {"InBounce", Ease::InBounce}, {"OutBounce", Ease::OutBounce},
      {"InOutBounce", Ease::InOutBounce},
  }};
  for (const auto& [n, e] : names) {
    if (n == name) return e;
  }
  return std::nullopt;
}

Tween& TweenSystem::add(TweenKind kind, GameObject& target, double duration) {
  auto t = std::make_unique<Tween>();
  t->id_ = nextId_++;
  t->kind_ = kind;
  t->target_ = target.key();
  t->targetPtr_ = &target;
  t->duration_ = std::max(0.0, duration);
  t->createdFrame_ = frame_;
  tweens_.push_back(std::move(t));
  return *tweens_.back();
}

Tween& TweenSystem::move(GameObject& target, Vec3 worldTo, double duration) {
  Tween& t = add(TweenKind::Move, target, duration);
  t.to_ = worldTo;
  return t;
}
Tween& TweenSystem::moveLocal(GameObject& target, Vec3 localTo, double duration) {
  Tween& t = add(TweenKind::LocalMove, target, duration);
  t.to_ = localTo;
  return t;
}
Tween& TweenSystem::scale(GameObject& target, Vec3 to, double duration) {
  Tween& t = add(TweenKind::Scale, target, duration);
  t.to_ = to;
  return t;
}
Tween& TweenSystem::rotate(GameObject& target, float toDegrees, double duration) {
  Tween& t = add(TweenKind::Rotate, target, duration);
  t.toValue_ = toDegrees;
  return t;
}
Tween& TweenSystem::rotateBy(GameObject& target, float byDegrees, double duration) {
  Tween& t = add(TweenKind::RotateBy, target, duration);
  t.toValue_ = byDegrees;
  return t;
}
Tween& TweenSystem::value(GameObject& owner, float from, float to, double duration,
                          std::function<void(float)> setter) {
  Tween& t = add(TweenKind::Value, owner, duration);
  t.fromValue_ = from;
  t.toValue_ = to;
  t.setter_ = std::move(setter);
  return t;
}

void TweenSystem::kill(TweenId id) {
  for (auto& t : tweens_) {
    if (t->id_ == id.value) t->dead_ = true;
  }
}

void TweenSystem::killTarget(ObjectKey key) {
  for (auto& t : tweens_) {
    if (t->target_ == key) t->dead_ = true;
  }
}

bool TweenSystem::running(TweenId id) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [&](const auto& t) { return t->id_ == id.value && !t->dead_ && engine_->alive(t->target_); });
}

std::size_t TweenSystem::count() const {
  return static_cast<std::size_t>(
      std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return !t->dead_; }));
}

void TweenSystem::apply(Tween& t, float e) {
  GameObject& g = *t.targetPtr_;
  switch (t.kind_) {
    case TweenKind::Move: g.setPosition(lerp(t.from_, t.to_, e)); break;
    case TweenKind::LocalMove: g.setLocalPosition(lerp(t.from_, t.to_, e)); break;
    case TweenKind::Scale: g.setLocalScale(lerp(t.from_, t.to_, e)); break;
    case TweenKind::Rotate:
    case TweenKind::RotateBy: g.setLocalRotation(lerp(t.fromValue_, t.toValue_, e)); break;
    case TweenKind::Value:
      if (t.setter_) t.setter_(lerp(t.fromValue_, t.toValue_, e));
      break;
  }
}

void TweenSystem::step(double dt, std::uint64_t frame) {
  frame_ = frame;
  const std::size_t n = tweens_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Tween& t = *tweens_[i];
    if (t.dead_ || t.createdFrame_ >= frame) continue;
    if (!engine_->alive(t.target_)) {
      t.dead_ = true;
      continue;
    }
    t.elapsed_ += dt;
    const double active = t.elapsed_ - t.delay_;
    if (active < 0) continue;
    GameObject& g = *t.targetPtr_;
    if (!t.started_) {
      // Start values are taken when the delay is over, as the tween begins to move.
      t.started_ = true;
      switch (t.kind_) {
        case TweenKind::Move: t.from_ = g.position(); break;
        case TweenKind::LocalMove: t.from_ = g.localPosition(); break;
        case TweenKind::Scale: t.from_ = g.localScale(); break;
        case TweenKind::Rotate:
          t.fromValue_ = g.localRotation();
          t.toValue_ = t.fromValue_ + normaliseDelta(t.toValue_ - t.fromValue_);
          break;
        case TweenKind::RotateBy:
          t.fromValue_ = g.localRotation();
          t.toValue_ = t.fromValue_ + t.toValue_;
          break;
        case TweenKind::Value: break;
      }
    }
    const double total = t.loops_ < 0 ? -1 : t.duration_ * t.loops_;
    const bool finished = total >= 0 && active + 1e-9 >= total;
    double inLoop = 0;
    long loopIndex = 0;
    if (finished) {
      loopIndex = std::max(0, t.loops_ - 1);
      inLoop = t.duration_;
    } else if (t.duration_ > 0) {
      loopIndex = static_cast<long>(active / t.duration_);
      inLoop = active - static_cast<double>(loopIndex) * t.duration_;
    }
    const float norm = t.duration_ > 0 ? static_cast<float>(inLoop / t.duration_) : 1.f;
    // A yoyo's backward play runs the same curve with time reversed.
    const bool backwards = t.yoyo_ && (loopIndex % 2 == 1);
    apply(t, ease(t.ease_, backwards ? 1.f - norm : norm));
    if (finished) {
      t.dead_ = true;
      if (t.onComplete_) {
        auto fn = std::move(t.onComplete_);
        fn();
      }
    }
  }
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t->dead_; }),
                tweens_.end());
}

}  // namespace px
