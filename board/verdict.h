#pragma once
// The mark beside a traced word's verdict, so the verdict does not rest on its colour alone: a
// found word gets a tick that pops up, a word found before a turning arrow that draws itself round,
// a wrong word a cross that shakes. The disc behind the sign takes the verdict's colour.
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

enum class Verdict : std::uint8_t { Found, Repeated, Wrong };

class VerdictMark : public px::Component {
 public:
  static constexpr double kPopSeconds = 0.3;
  static constexpr double kSweepSeconds = 0.45;
  static constexpr double kShakeStepSeconds = 0.06;
  static constexpr float kShakeUnits = 0.09f;
  // How far round the turning arrow goes, degrees.
  static constexpr float kArcDegrees = 280;

  px::Ref<px::Image> disc;
  px::ObjRef found, repeated, wrong;   // the signs, one shown at a time
  px::Ref<px::Polyline> arc, arrowHead;
  float radius = 0.25f;                // of the disc, world units

  void Show(Verdict v, px::Color color);
  void Hide();
  bool shown() const { return gameObject().activeSelf(); }
  // Which sign shows (meaningful while shown()).
  Verdict verdict() const { return verdict_; }

 private:
  void drawArc(float share);
  Verdict verdict_ = Verdict::Found;
  px::Vec3 home_{};
  bool homeKnown_ = false;
};

// A hidden mark at a local position under parent, drawn at `order`.
VerdictMark& addVerdictMark(px::Engine& engine, px::GameObject* parent, px::Vec3 local, float diameter, int order);

// Shakes an object sideways about its resting local position (a wrong word, a letter the wheel lacks).
void shakeSideways(px::GameObject& g, px::Vec3 home, int swings);

}  // namespace pellix
