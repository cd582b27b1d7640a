#include "board/wheel.h"

#include <string>

#include "platform/engine.h"
#include "platform/tween.h"
#include "platform/utf8.h"
#include "platform/widgets.h"

namespace pellix::board {

void createLetterButtons(px::GameObject& panel, const px::Prefab& button, std::string_view letters) {
  for (const char16_t unit : px::utf8::toU16(letters)) {
    px::GameObject& b = panel.engine().instantiate(button, &panel, {0, -6, 0});
    if (px::GameObject* label = b.child(0)) {
      if (auto* t = label->getComponent<px::Text>()) t->text = px::utf8::fromU16(std::u16string_view(&unit, 1));
    }
  }
}

std::vector<px::ObjRef> placeLayout(px::GameObject& panel, const px::Prefab& layout, px::Vec3 where) {
  px::Engine& engine = panel.engine();
  px::GameObject& copy = engine.instantiate(layout, panel.parent(), where);
  std::vector<px::ObjRef> points;
  for (px::GameObject* node : copy.activeDescendants()) points.emplace_back(node);
  return points;
}

void shufflePoints(std::vector<px::ObjRef>& points, px::Random& random) {
  const int L = static_cast<int>(points.size());
  for (int i = 1; i < L; ++i) {
    const int a = L - 2 < 1 ? 1 : random.range(1, L - 1);
    std::swap(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(a)]);
  }
}

px::Routine flyButtons(px::Engine& engine, px::ObjRef panel, const std::vector<px::ObjRef>* points, bool firstTime) {
  px::GameObject* p = panel.get();
  if (!p) co_return;
  std::vector<px::ObjRef> nodes;
  for (px::GameObject* n : p->activeDescendants()) nodes.emplace_back(n);
  if (firstTime) co_await px::WaitSeconds{1.0};
  std::size_t next = 0;
  for (const px::ObjRef& ref : nodes) {
    px::GameObject* node = ref.get();
    if (!node || node->name.find("BTN") == std::string::npos) continue;
    if (next >= points->size()) break;
    if (px::GameObject* point = (*points)[next].get()) {
      const px::Vec3 to = point->position();
      px::Tween& t = engine.tweens().move(*node, {to.x, to.y, 0}, firstTime ? 0.8 : 0.6);
      t.setEase(firstTime ? px::Ease::InQuad : px::Ease::InOutBack);
    }
    ++next;
  }
}

}  // namespace pellix::board
