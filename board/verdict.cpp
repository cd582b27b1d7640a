#include "board/verdict.h"

#include <cmath>

#include "platform/tween.h"

namespace pellix {

void shakeSideways(px::GameObject& g, px::Vec3 home, int swings) {
  px::TweenSystem& tw = g.engine().tweens();
  tw.killTarget(g.key());
  g.setLocalPosition(home);
  // There and back twice per swing, ending where it started.
  tw.moveLocal(g, {home.x + VerdictMark::kShakeUnits, home.y, home.z}, VerdictMark::kShakeStepSeconds)
      .setEase(px::Ease::InOutSine)
      .setLoops(2 * swings, true)
      .onComplete([ref = px::ObjRef(&g), home] {
        if (px::GameObject* o = ref.get()) o->setLocalPosition(home);
      });
}

void VerdictMark::Show(Verdict v, px::Color color) {
  px::GameObject& g = gameObject();
  if (!homeKnown_) {
    home_ = g.localPosition();
    homeKnown_ = true;
  }
  verdict_ = v;
  px::TweenSystem& tw = engine().tweens();
  tw.killTarget(g.key());
  g.setLocalPosition(home_);
  g.setLocalScale({1, 1, 1});
  g.setActive(true);
  if (px::Image* d = disc.get()) d->color = color;
  if (px::GameObject* s = found.get()) s->setActive(v == Verdict::Found);
  if (px::GameObject* s = repeated.get()) s->setActive(v == Verdict::Repeated);
  if (px::GameObject* s = wrong.get()) s->setActive(v == Verdict::Wrong);
  switch (v) {
    case Verdict::Found:
      g.setLocalScale({0, 0, 1});
      tw.scale(g, {1, 1, 1}, kPopSeconds).setEase(px::Ease::OutBack);
      break;
    case Verdict::Repeated:
      drawArc(0);
      tw.value(g, 0, 1, kSweepSeconds, [self = px::Ref<VerdictMark>(this)](float share) {
          if (VerdictMark* m = self.get()) m->drawArc(share);
        }).setEase(px::Ease::OutQuad);
      break;
    case Verdict::Wrong: shakeSideways(g, home_, 2); break;
  }
}

void VerdictMark::Hide() {
  px::GameObject& g = gameObject();
  engine().tweens().killTarget(g.key());
  if (homeKnown_) g.setLocalPosition(home_);
  g.setLocalScale({1, 1, 1});
  g.setActive(false);
}

void VerdictMark::drawArc(float share) {
  px::Polyline* line = arc.get();
  px::Polyline* head = arrowHead.get();
  if (!line || !head) return;
  const px::Vec3 c = gameObject().position();
  const float r = radius * 0.5f;
  // Clockwise from the upper right, leaving a gap there for the head.
  const float start = 50.f * px::kPi / 180.f;
  const float sweep = std::max(share, 0.05f) * kArcDegrees * px::kPi / 180.f;
  constexpr int kSteps = 24;
  line->setPositionCount(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    const float a = start - sweep * static_cast<float>(i) / kSteps;
    line->setPosition(i, {c.x + r * std::cos(a), c.y + r * std::sin(a), 0});
  }
  // The head at the moving end: two legs back from the tip, either side of the way it turns.
  const float a = start - sweep;
  const px::Vec2 along{std::sin(a), -std::cos(a)};
  const px::Vec2 tip{c.x + r * std::cos(a) + along.x * r * 0.25f, c.y + r * std::sin(a) + along.y * r * 0.25f};
  const float legLength = r * 0.8f;
  auto leg = [&](float turnDegrees) {
    const float t = turnDegrees * px::kPi / 180.f;
    const px::Vec2 back{-along.x, -along.y};
    const px::Vec2 d{back.x * std::cos(t) - back.y * std::sin(t), back.x * std::sin(t) + back.y * std::cos(t)};
    return px::Vec3{tip.x + d.x * legLength, tip.y + d.y * legLength, 0};
  };
  head->setPositionCount(3);
  head->setPosition(0, leg(40));
  head->setPosition(1, {tip.x, tip.y, 0});
  head->setPosition(2, leg(-40));
}

VerdictMark& addVerdictMark(px::Engine& engine, px::GameObject* parent, px::Vec3 local, float diameter, int order) {
  px::GameObject& root = engine.createObject("VerdictMark", parent);
  root.setLocalPosition(local);
  root.size = {diameter, diameter};
  auto& disc = root.addComponent<px::Image>();
  disc.cornerRadius = 0.5f;
  disc.sortingOrder = order;
  auto& mark = root.addComponent<VerdictMark>();
  mark.disc = &disc;
  mark.radius = diameter / 2;
  auto sign = [&](const char* name, const char* picture) -> px::GameObject& {
    px::GameObject& g = engine.createObject(name, &root);
    g.size = {diameter * 0.62f, diameter * 0.62f};
    if (picture) {
      auto& img = g.addComponent<px::Image>();
      img.picture = picture;
      img.sortingOrder = order + 1;
    }
    return g;
  };
  mark.found = &sign("Found", "icon_check");
  mark.wrong = &sign("Wrong", "icon_close");
  px::GameObject& rep = sign("Repeated", nullptr);
  mark.repeated = &rep;
  const float stroke = diameter * 0.1f;
  for (const char* name : {"Arc", "ArrowHead"}) {
    px::GameObject& g = engine.createObject(name, &rep);
    auto& line = g.addComponent<px::Polyline>();
    line.width = stroke;
    line.color = px::Color::bytes(255, 255, 255);
    line.sortingOrder = order + 1;
    (std::string(name) == "Arc" ? mark.arc : mark.arrowHead) = &line;
  }
  root.setActive(false);
  return mark;
}

}  // namespace pellix
