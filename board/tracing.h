#pragma once
// Word tracing: the cursor that follows the finger collects the letters it touches, and the
// line manager draws the trace from letter to letter. Releasing the pointer submits the word.
#include <functional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"

namespace pellix {

class Cursor : public px::Component {
 public:
  static px::Registration<Cursor> Instance;
  static bool collisionWithCharacter;
  static px::Vec2 collisionWithCharacterPos;

  px::ObjRef btns;
  px::Ref<px::Text> wordText;
  std::string myAns;
  // The game screen's side, set by its layout: whether letters take the finger now, and the word
  // check of a released word (its result code).
  std::function<bool()> accepting;
  std::function<int(const std::string&)> judge;

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;
  void onTriggerEnter(px::GameObject& other) override;
  px::Routine FindedWord(int finded);
};

class LineManager : public px::Component {
 public:
  static px::Registration<LineManager> Instance;

  px::ObjRef cursor;
  px::Ref<px::Polyline> ln;
  px::Vec2 touchPos;
  std::vector<px::Vec2> savePos;

  void awake() override;
  void onDestroy() override;
  void start() override;
  void update(float dt) override;
  void UpdateLine(px::Vec2 getDot, bool isnew);
  void clearPositions();

 private:
  void setLast(px::Vec2 p);
};

}  // namespace pellix
