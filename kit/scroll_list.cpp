/*
 * Scrolls a column of rows by moving the content object, whose local y grows towards the list's
 * end. A drag writes a new y and update runs each frame, and both hand over to relayout, which
 * limits the y, places the rows and decides which ones show.
 */
#include "kit/scroll_list.h"

#include <algorithm>
#include <cmath>

namespace pellix {

void ScrollList::awake() {
  auto* drag = gameObject().getComponent<px::DragArea>();
  if (!drag) drag = &gameObject().addComponent<px::DragArea>();
  drag->onBeginDrag = [this](px::Vec2, px::Vec2) {
    if (px::GameObject* c = content.get()) dragStart_ = c->localPosition().y;
  };
  drag->onDrag = [this](px::Vec2 press, px::Vec2 current) {
    px::GameObject* c = content.get();
    if (!c) return;
    // Screen y grows downwards; dragging up pulls the list up.
    const float scale = std::max(1e-6f, gameObject().lossyScale().y);
    // Pixels become world units, then this object's local units; the lower limit on the scale
    // avoids a division by zero.
    const float dy = (press.y - current.y) / engine().camera().pixelsPerUnit() / scale;
    px::Vec3 p = c->localPosition();
    p.y = dragStart_ + dy;
    c->setLocalPosition(p);
    relayout();
  };
}

void ScrollList::update(float) { relayout(); }

float ScrollList::startOffset() const { return gameObject().size.y / 2; }

std::size_t ScrollList::rowCount() const {
  px::GameObject* c = content.get();
  if (!c) return 0;
  std::size_t n = 0;
  for (px::GameObject* row : c->children()) n += row->destroyed() ? 0 : 1;
  return n;
}

void ScrollList::relayout() {
  px::GameObject* c = content.get();
  if (!c) return;
  const float view = gameObject().size.y;
  const float length = static_cast<float>(rowCount()) * rowPitch;
  const float first = startOffset();
  // With a view of 4 and ten rows of pitch 1, y runs from 2 to 8. A list shorter than the view has
  // both ends equal and cannot move.
  const float last = first + std::max(0.f, length - view);
  px::Vec3 p = c->localPosition();
  p.y = std::clamp(p.y, first, last);
  c->setLocalPosition(p);

  std::size_t i = 0;
  const float eps = 1e-3f;
  for (px::GameObject* row : c->children()) {
    // Skipped here as in rowCount, so a destroyed row leaves no gap and the length agrees.
    if (row->destroyed()) continue;
    const float y = -rowPitch / 2 - static_cast<float>(i) * rowPitch;
    px::Vec3 rp = row->localPosition();
    rp.y = y;
    row->setLocalPosition(rp);
    // A row shows while its centre is inside the view; half a row may reach past the edges.
    const float centre = p.y + y;
    // This overrides a row's own active state on every pass, so a row hidden elsewhere comes back.
    row->setActive(std::fabs(centre) <= view / 2 + eps);
    ++i;
  }
}

}  // namespace pellix
