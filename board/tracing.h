#pragma once
// Word tracing: the cursor that follows the finger collects the letters it touches, and the
// line manager draws the trace from letter to letter. Releasing the pointer submits the word.
// A word can also be typed: each typed letter takes the next free wheel button with that letter,
// as touching it would; Enter submits it as a release does, Backspace takes the last letter back
// and Escape clears the word.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"
#include "puzzle/rules.h"

namespace pellix {

class VerdictMark;

// A typed character as the wheel spells it: Arabic yeh, alef maksura and kaf, which some keyboard
// layouts give, are the Persian letters.
std::string wheelLetter(const std::string& typed);

class Cursor : public px::Component {
 public:
  static px::Registration<Cursor> Instance;
  // The letter just touched, for the line to take up (LineManager::UpdateLine).
  bool collisionWithCharacter = false;
  px::Vec2 collisionWithCharacterPos{};

  px::ObjRef btns;
  px::Ref<px::Text> wordText;
  std::string myAns;
  // The game screen's side, set by its layout: whether letters take the finger now, and the word
  // check of a released word (what the rules decided).
  std::function<bool()> accepting;
  std::function<WordOutcome(const std::string&)> judge;
  px::Ref<VerdictMark> verdictMark;

  // The buttons a typed word has taken, in order.
  std::vector<px::ObjRef> typed;

  void awake() override;
  void start() override;
  void onDestroy() override;
  void update(float dt) override;
  void onTriggerEnter(px::GameObject& other) override;
  px::Routine FindedWord(WordOutcome finded);

  // Submits the word being built, as lifting the finger does.
  void Release();
  // A typed letter; false when it is ignored (no free button with it: the preview shakes).
  bool TypeLetter(const std::string& letter);
  void EraseLetter();
  void ClearWord();

 private:
  void addLetter(px::GameObject& button);
  void freeButton(px::GameObject& button);
  void typedKeys();
  void shakePreview();
  std::uint64_t verdicts_ = 0;
  px::Vec3 wordHome_{};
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
  // The line of a typed word: through the centres of its letters.
  void drawTyped(const std::vector<px::ObjRef>& buttons);

 private:
  void setLast(px::Vec2 p);
};

}  // namespace pellix
