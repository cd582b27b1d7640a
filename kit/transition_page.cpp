#include "kit/transition_page.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/keyboard_nav.h"
#include "kit/text_size.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace pellix {

px::Registration<TransitionPage> TransitionPage::instance;

namespace {

constexpr int kOverlayOrder = 10000;
constexpr double kRevealSeconds = 0.3;
// A faded switch marks the frame whose end loads the next screen; that screen's overlay reveals.
// One entry for each engine whose switch is pending: the engine and the frame.
std::vector<std::pair<const px::Engine*, std::uint64_t>> g_reveals;

}  // namespace

void TransitionPage::awake() { instance.offer(this); }

void TransitionPage::start() {
  if (!transitionPage) transitionPage = gameObject().getComponent<px::Animator>();
}

void TransitionPage::onDestroy() {
  instance.clear(this);
}

void TransitionPage::FadeTo(px::Engine& engine, const std::string& screen) {
  if (TransitionPage* t = instance.get(engine)) {
    t->LoadScene(screen, static_cast<float>(kFadeSeconds));
    return;
  }
  px::log::line("No fade on this screen; switching to " + screen + " at once");
  engine.loadScene(screen);
}

void TransitionPage::LoadScene(const std::string& sceneName, float delay) {
  startRoutine(StartLoadScene(sceneName, delay));
}

px::Routine TransitionPage::StartLoadScene(std::string sceneName, float /*delay*/) {
  if (!transitionPage) transitionPage = gameObject().getComponent<px::Animator>();
  if (px::Animator* a = transitionPage.get()) a->setTrigger("end");
  co_await px::WaitSeconds{kFadeSeconds};
  px::Engine& engine = this->engine();
  if (engine.hasScene(sceneName)) {
    std::erase_if(g_reveals, [&](const auto& r) { return r.first == &engine; });
    g_reveals.emplace_back(&engine, engine.frameCount());
  }
  engine.loadScene(sceneName);
}

px::GameObject& addFadeOverlay(px::Engine& engine) {
  // Every screen ends with its overlay; the keyboard focus and the text size join it here.
  textsize::apply(engine);
  addKeyboardNav(engine);
  px::GameObject& g = engine.createObject("TransitionPage");
  g.setLocalPosition({0, 0, -10});
  // Wider than the 9:16 view so a resized window never shows an edge.
  g.size = {12, 12};
  auto& img = g.addComponent<px::Image>();
  img.color = {0.05f, 0.06f, 0.12f, 0};
  img.sortingOrder = kOverlayOrder;
  auto& anim = g.addComponent<px::Animator>();
  auto& page = g.addComponent<TransitionPage>();
  page.transitionPage = &anim;
  px::Ref<px::Image> image(&img);
  anim.onTrigger("end", [image, &g, &engine] {
    px::Image* i = image.get();
    if (!i) return;
    i->raycastTarget = true;   // no taps on a screen that is going away
    engine.tweens().value(g, i->color.a, 1.f, TransitionPage::kFadeSeconds, [image](float a) {
      if (px::Image* im = image.get()) im->color.a = a;
    }).setEase(px::Ease::Linear);
  });
  const auto reveal = std::find(g_reveals.begin(), g_reveals.end(), std::pair<const px::Engine*, std::uint64_t>(&engine, engine.frameCount()));
  if (reveal != g_reveals.end()) {
    g_reveals.erase(reveal);
    img.color.a = 1;
    engine.tweens().value(g, 1.f, 0.f, kRevealSeconds, [image](float a) {
      if (px::Image* im = image.get()) im->color.a = a;
    }).setEase(px::Ease::Linear);
  }
  return g;
}

}  // namespace pellix
