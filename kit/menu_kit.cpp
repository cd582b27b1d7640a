#include "kit/menu_kit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/log.h"
#include "platform/package.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"

namespace pellix::menu {

bool hasPicture(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(px::asset("pictures", name + ".png"), ec);
}

px::Color pictureTint(const std::string& picture) {
  struct Deeper {
    const char* picture;
    px::Color tint;
  };
  static const Deeper kDeeper[] = {
      {"button_green", {0.72f, 0.7f, 0.74f}}, {"button_round_green", {0.72f, 0.7f, 0.74f}},
      {"button_orange", {0.85f, 0.62f, 0.5f}}, {"button_round", {0.85f, 0.62f, 0.5f}},
      {"button_blue", {0.8f, 0.78f, 0.85f}},  {"button_round_blue", {0.8f, 0.78f, 0.85f}},
      {"button_red", {0.85f, 0.85f, 0.85f}},  {"button_round_red", {0.85f, 0.85f, 0.85f}},
      {"button_grey", {0.72f, 0.72f, 0.72f}}, {"button_round_grey", {0.72f, 0.72f, 0.72f}},
      {"ribbon", {0.9f, 0.84f, 0.84f}}};
  for (const Deeper& d : kDeeper) {
    if (picture == d.picture) return d.tint;
  }
  return {1, 1, 1, 1};
}

px::GameObject& image(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos,
                      px::Vec2 size, const std::string& picture, px::Color fallback) {
  px::GameObject& g = engine.createObject(name, parent);
  g.setLocalPosition(pos);
  g.size = size;
  auto& img = g.addComponent<px::Image>();
  if (!picture.empty() && hasPicture(picture)) {
    img.picture = picture;
    img.color = pictureTint(picture);
  } else {
    img.color = fallback;
    img.cornerRadius = 0.2f;
  }
  return g;
}

px::Text& text(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos, px::Vec2 size,
               const std::string& value, float fontSize, px::Color color) {
  px::GameObject& g = engine.createObject(name, parent);
  g.setLocalPosition(pos);
  g.size = size;
  auto& t = g.addComponent<px::Text>();
  t.text = value;
  t.fontSize = fontSize;
  t.color = color;
  return t;
}

px::GameObject& button(px::Engine& engine, px::GameObject* parent, const std::string& name, px::Vec3 pos,
                       px::Vec2 size, const std::string& picture, px::Color fallback, const std::string& handler,
                       std::function<void()> fn, const std::string& icon) {
  px::GameObject& g = image(engine, parent, name, pos, size, picture, fallback);
  g.addComponent<px::Button>().bind(handler, std::move(fn));
  if (!icon.empty()) {
    const float side = 0.62f * std::min(size.x, size.y);
    image(engine, &g, name + "Icon", {0, 0, 0}, {side, side}, icon, px::Color::bytes(255, 255, 255, 200));
  }
  return g;
}

void Backing::update(float) {
  const px::Text* t = text.get();
  const bool show = t && !t->text.empty();
  if (px::GameObject* p = plate.get(); p && p->activeSelf() != show) p->setActive(show);
}

void Dimmer::update(float) {
  const px::GameObject* p = panel.get();
  const bool on = p && p->activeInHierarchy();
  if (px::GameObject* v = veil.get(); v && v->activeSelf() != on) v->setActive(on);
}

Dimmer& dimBehind(px::Engine& engine, px::GameObject& panel, int panelOrder) {
  px::GameObject& host = engine.createObject(panel.name + "Dimmer");
  // Wider than the view, as the fade overlay is, so a resized window shows no edge.
  px::GameObject& veil = image(engine, &host, "Veil", {0, 0, 0}, {12, 12}, "", px::Color{0, 0, 0, Dimmer::kAlpha});
  auto* img = veil.getComponent<px::Image>();
  img->color = {0, 0, 0, Dimmer::kAlpha};
  img->raycastTarget = true;
  img->sortingOrder = panelOrder - 1;
  veil.setActive(panel.activeInHierarchy());
  auto& d = host.addComponent<Dimmer>();
  d.panel = &panel;
  d.veil = &veil;
  return d;
}

px::GameObject& asBack(px::GameObject& button) {
  if (auto* b = button.getComponent<px::Button>()) b->isBack = true;
  return button;
}

px::GameObject& background(px::Engine& engine, const std::string& picture, px::Color fallback) {
  return image(engine, nullptr, "Background", {0, 0, 10}, {kViewWidth, kViewHeight}, picture, fallback);
}

void playSound(px::Engine& engine, const std::string& type) { SoundManager::Play(engine, type); }

void fadeTo(px::Engine& engine, const std::string& screen) { TransitionPage::FadeTo(engine, screen); }

void switchTo(px::Engine& engine, const std::string& screen) { engine.loadScene(screen); }

namespace {
// Configuration of the build, the same for every engine of the process.
std::array<std::string, 5>& places() {
  static std::array<std::string, 5> p;
  return p;
}
}  // namespace

void installPlace(Place place, std::string screen) { places()[static_cast<std::size_t>(place)] = std::move(screen); }

const std::string& screenOf(Place place) {
  const std::string& s = places()[static_cast<std::size_t>(place)];
  if (s.empty()) px::log::line("No screen installed for place " + std::to_string(static_cast<int>(place)));
  return s;
}

void fadeTo(px::Engine& engine, Place place) {
  if (const std::string& s = screenOf(place); !s.empty()) fadeTo(engine, s);
}

void switchTo(px::Engine& engine, Place place) {
  if (const std::string& s = screenOf(place); !s.empty()) switchTo(engine, s);
}

}  // namespace pellix::menu

namespace pellix {

void addSharedLayout(px::Engine& engine) {
  addSoundManager(engine);
  addFadeOverlay(engine);
}

}  // namespace pellix
