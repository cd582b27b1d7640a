#pragma once
// A vertical list that the player drags: the content's children stand one under the other from
// the content's origin, and the content moves only between the list's start and its end. Rows
// whose centre is outside the view are hidden, since nothing clips the drawing.
#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class ScrollList : public px::Component {
 public:
  px::ObjRef content;      // a child of this object; its local y is the scroll offset
  float rowPitch = 1.0f;   // distance between row centres
  // The view is this object's rectangle (its `size`, centred on it).

  void awake() override;
  void update(float dt) override;
  // Places the rows and keeps the content within its range (also right after a list is built).
  void relayout();
  // Local y of the content at the list's start.
  float startOffset() const;
  std::size_t rowCount() const;

 private:
  float dragStart_ = 0;
};

}  // namespace pellix
