#include "kit/keyboard_nav.h"

#include <algorithm>
#include <cmath>

namespace pellix {

px::Registration<KeyboardNav> KeyboardNav::Instance;

namespace {

struct Placed {
  px::GameObject* g;
  px::Vec2 centre;   // screen pixels
  px::Vec2 size;
};

bool isOrInside(const px::GameObject* hit, const px::GameObject& g) {
  for (const px::GameObject* h = hit; h; h = h->parent()) {
    if (h == &g) return true;
  }
  return false;
}

// Where the button is on screen, when the pointer could press it there now.
bool reachable(px::Engine& engine, px::GameObject& g, Placed& out) {
  const auto* b = g.getComponent<px::Button>();
  if (!b || !b->interactable || !b->onClick || !b->isActiveAndEnabled()) return false;
  px::Vec2 c, sz;
  if (!engine.screenRect(g, c, sz)) return false;
  const px::Camera& cam = engine.camera();
  if (c.x < 0 || c.y < 0 || c.x > static_cast<float>(cam.widthPx) || c.y > static_cast<float>(cam.heightPx))
    return false;
  if (!isOrInside(engine.hitTest(c), g)) return false;
  out = {&g, c, sz};
  return true;
}

std::vector<Placed> reachableButtons(px::Engine& engine) {
  std::vector<px::GameObject*> all;
  for (px::GameObject* r : engine.roots()) {
    r->forEachActive([&](px::GameObject& g) {
      if (g.getComponent<px::Button>()) all.push_back(&g);
    });
  }
  std::vector<Placed> out;
  for (px::GameObject* g : all) {
    Placed p{};
    if (reachable(engine, *g, p)) out.push_back(p);
  }
  return out;
}

// A rounded rectangle around a box (world units), closed; a square box gets a circle.
std::vector<px::Vec2> ringPoints(px::Vec2 centre, px::Vec2 half) {
  const float shorter = std::min(half.x, half.y);
  const bool square = std::fabs(half.x - half.y) < 0.05f * std::max(half.x, half.y);
  const float r = square ? shorter : 0.4f * shorter;
  const px::Vec2 inner{half.x - r, half.y - r};
  constexpr int kArc = 8;
  std::vector<px::Vec2> pts;
  const px::Vec2 corners[4] = {{inner.x, inner.y}, {-inner.x, inner.y}, {-inner.x, -inner.y}, {inner.x, -inner.y}};
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k <= kArc; ++k) {
      const float a = (static_cast<float>(q) + static_cast<float>(k) / kArc) * px::kPi / 2.f;
      pts.push_back({centre.x + corners[q].x + r * std::cos(a), centre.y + corners[q].y + r * std::sin(a)});
    }
  }
  pts.push_back(pts.front());
  return pts;
}

}  // namespace

bool pressButton(px::GameObject& g) {
  auto* b = g.getComponent<px::Button>();
  if (!b || !b->interactable || !b->onClick || !b->isActiveAndEnabled()) return false;
  auto fn = b->onClick;
  fn();
  return true;
}

void KeyboardNav::awake() { Instance.offer(this); }

void KeyboardNav::start() { startRoutine(leftoverKeys()); }

void KeyboardNav::onDestroy() {
  Instance.clear(this);
}

std::vector<px::GameObject*> KeyboardNav::focusOrder(px::Engine& engine) {
  std::vector<Placed> items = reachableButtons(engine);
  std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) { return a.centre.y < b.centre.y; });
  // Rows: a button whose centre is within half a button's height of the row's first one joins it.
  std::vector<std::vector<Placed>> rows;
  for (const Placed& p : items) {
    if (!rows.empty()) {
      const Placed& first = rows.back().front();
      if (p.centre.y - first.centre.y < 0.5f * std::min(p.size.y, first.size.y)) {
        rows.back().push_back(p);
        continue;
      }
    }
    rows.push_back({p});
  }
  std::vector<px::GameObject*> out;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) { return a.centre.x > b.centre.x; });
    for (const Placed& p : row) out.push_back(p.g);
  }
  return out;
}

std::vector<px::GameObject*> KeyboardNav::backButtons(px::Engine& engine) {
  std::vector<px::GameObject*> drawn;
  engine.drawList(drawn);
  std::vector<px::GameObject*> out;
  for (px::GameObject* g : drawn) {
    const auto* b = g->getComponent<px::Button>();
    Placed p{};
    if (b && b->isBack && reachable(engine, *g, p)) out.push_back(g);
  }
  return out;
}

bool KeyboardNav::ringShown() const {
  const px::GameObject* r = ring.get();
  return ringWanted_ && focused_.get() && r && r->activeSelf();
}

void KeyboardNav::moveFocus(bool backwards) {
  const std::vector<px::GameObject*> order = focusOrder(engine());
  if (order.empty()) {
    clearFocus();
    return;
  }
  const auto n = static_cast<long>(order.size());
  const auto at = std::find(order.begin(), order.end(), focused_.get());
  long next = 0;
  const auto first = std::find(order.begin(), order.end(), firstFocus.get());
  if (at == order.end() && !backwards && first != order.end()) next = first - order.begin();
  else if (at == order.end()) next = backwards ? n - 1 : 0;
  else next = ((at - order.begin()) + (backwards ? n - 1 : 1)) % n;
  focused_ = order[static_cast<std::size_t>(next)];
  ringWanted_ = true;
  placeRing();
}

void KeyboardNav::clearFocus() {
  focused_ = px::ObjRef{};
  hideRing();
}

void KeyboardNav::hideRing() {
  ringWanted_ = false;
  if (px::GameObject* r = ring.get()) r->setActive(false);
}

bool KeyboardNav::pressFocused() {
  px::GameObject* g = focused_.get();
  Placed p{};
  if (!g || !reachable(engine(), *g, p)) return false;
  return pressButton(*g);
}

bool KeyboardNav::pressBack() {
  const std::vector<px::GameObject*> backs = backButtons(engine());
  return !backs.empty() && pressButton(*backs.back());
}

void KeyboardNav::placeRing() {
  px::GameObject* r = ring.get();
  if (!r) return;
  px::GameObject* g = focused_.get();
  Placed p{};
  if (!g || !reachable(engine(), *g, p)) {
    // Gone or covered (a panel opened over it): the next Tab starts again from the top.
    clearFocus();
    return;
  }
  const px::Vec3 pos = g->position();
  const px::Vec3 s = g->lossyScale();
  const px::Vec2 half{std::fabs(g->size.x * s.x) / 2 + kRingGap, std::fabs(g->size.y * s.y) / 2 + kRingGap};
  const std::vector<px::Vec2> pts = ringPoints(pos.xy(), half);
  for (px::GameObject* side : r->children()) {
    if (auto* line = side->getComponent<px::Polyline>()) {
      line->setPositionCount(static_cast<int>(pts.size()));
      for (std::size_t i = 0; i < pts.size(); ++i) line->setPosition(static_cast<int>(i), {pts[i].x, pts[i].y, 0});
    }
  }
  r->setActive(true);
}

void KeyboardNav::update(float) {
  // The ring follows its button (a tween may be moving it).
  if (ringWanted_ && focused_.get()) placeRing();
}

px::Routine KeyboardNav::leftoverKeys() {
  for (;;) {
    co_await px::EndOfFrame{};
    px::Input& in = engine().input();
    // Typing or the pointer puts the ring away; the next Tab goes on from where it was.
    if (!in.textThisFrame().empty() || in.pointerDown()) hideRing();
    for (px::KeyPress& k : in.keysThisFrame()) {
      if (k.taken) continue;
      switch (k.key) {
        case px::Key::Tab:
          k.taken = true;
          moveFocus(k.shift);
          break;
        case px::Key::Enter:
        case px::Key::Space:
          if (ringShown()) k.taken = pressFocused();
          break;
        case px::Key::Escape:
          // Not while a text field has the keyboard: a half-typed chat line is no reason to leave.
          if (!engine().focusedInput()) k.taken = pressBack();
          break;
        case px::Key::Backspace: break;
      }
    }
  }
}

KeyboardNav& addKeyboardNav(px::Engine& engine) {
  px::GameObject& root = engine.createObject("KeyboardFocus");
  auto& nav = root.addComponent<KeyboardNav>();
  px::GameObject& ring = engine.createObject("FocusRing", &root);
  // A dark line under a light one, so the ring shows on light and dark pictures alike.
  const struct {
    const char* name;
    float width;
    px::Color color;
  } sides[] = {{"RingOuter", 0.16f, px::Color::bytes(20, 22, 34)}, {"RingInner", 0.07f, px::Color::bytes(255, 255, 255)}};
  for (const auto& side : sides) {
    px::GameObject& g = engine.createObject(side.name, &ring);
    auto& line = g.addComponent<px::Polyline>();
    line.width = side.width;
    line.color = side.color;
    line.sortingOrder = KeyboardNav::kRingOrder;
  }
  ring.setActive(false);
  nav.ring = &ring;
  return nav;
}

}  // namespace pellix
