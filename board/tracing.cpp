#include "board/tracing.h"

#include <algorithm>

#include "board/palette.h"
#include "board/verdict.h"
#include "kit/sound_manager.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "platform/utf8.h"

namespace pellix {

px::Registration<Cursor> Cursor::Instance;
px::Registration<LineManager> LineManager::Instance;

std::string wheelLetter(const std::string& typed) {
  if (typed == "\u064A" || typed == "\u0649") return "\u06CC";
  if (typed == "\u0643") return "\u06A9";
  return typed;
}

namespace {

// The characters of a text, each as UTF-8 (a surrogate pair stays one character).
std::vector<std::string> characters(const std::string& s) {
  const std::u16string u = px::utf8::toU16(s);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const bool pair = u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size();
    out.push_back(px::utf8::fromU16(std::u16string_view(u).substr(i, pair ? 2 : 1)));
    if (pair) ++i;
  }
  return out;
}

// Spaces, controls and the joiners and direction marks of Persian typing spell no letter.
bool spellsNothing(const std::string& ch) {
  if (ch.size() == 1) return static_cast<unsigned char>(ch[0]) <= 0x20 || ch[0] == 0x7f;
  const std::u16string u = px::utf8::toU16(ch);
  if (u.size() != 1) return false;
  const char16_t c = u[0];
  return c == 0x00A0 || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || c == 0x202F || c == 0xFEFF;
}

std::string buttonLetter(const px::GameObject& button) {
  if (const px::GameObject* label = button.child(0)) {
    if (const auto* t = label->getComponent<px::Text>()) return t->text;
  }
  return "";
}

}  // namespace

void Cursor::awake() { Instance.offer(this); }

void Cursor::start() {
  if (px::Text* w = wordText.get()) wordHome_ = w->gameObject().localPosition();
}

void Cursor::onDestroy() {
  Instance.clear(this);
}

void Cursor::addLetter(px::GameObject& button) {
  px::TweenSystem& tw = engine().tweens();
  tw.scale(button, {135, 135, 0}, 0.2);
  tw.rotate(button, 15, 0.2);
  SoundManager::Play(engine(), "Tap");
  myAns += buttonLetter(button);
  button.tag = "CharacterClicked";
  const px::Vec3 p = button.position();
  collisionWithCharacterPos = {p.x, p.y};
  collisionWithCharacter = true;
  if (px::Text* w = wordText.get()) w->text = myAns;
}

void Cursor::freeButton(px::GameObject& button) {
  button.tag = "Character";
  px::TweenSystem& tw = engine().tweens();
  tw.scale(button, {130, 130, 0}, 0.2);
  tw.rotate(button, 0, 0.2);
}

void Cursor::onTriggerEnter(px::GameObject& other) {
  if (!accepting || !accepting() || other.tag != "Character") return;
  if (!typed.empty()) ClearWord();
  addLetter(other);
}

void Cursor::update(float) {
  const px::Input& in = engine().input();
  // The finger takes over from a typed word.
  if (in.pointerDown() && !typed.empty()) ClearWord();
  if (in.pointerUp()) Release();
  if (!in.pointerHeld()) typedKeys();
}

void Cursor::Release() {
  if (px::GameObject* panel = btns.get()) {
    for (px::GameObject* b : panel->children()) {
      if (b->tag == "CharacterClicked") freeButton(*b);
    }
  }
  typed.clear();
  if (LineManager* lm = LineManager::Instance.get(engine())) lm->clearPositions();
  // A letter touched in the last frames of a word must not start the next word's line.
  collisionWithCharacter = false;
  gameObject().setPosition({-1, 600, 0});
  if (myAns.empty() || !judge) return;
  startRoutine(FindedWord(judge(myAns)));
}

void Cursor::typedKeys() {
  px::Engine& engine = this->engine();
  // A text field that has the keyboard (the match's chat) takes what is typed.
  px::Input& in = engine.input();
  if (engine.focusedInput() || in.textTaken()) return;
  const std::string& text = in.textThisFrame();
  std::size_t done = 0;
  auto typeUpTo = [&](std::size_t end) {
    end = std::min(end, text.size());
    if (end <= done) return;
    for (const std::string& ch : characters(text.substr(done, end - done))) {
      if (!spellsNothing(ch)) TypeLetter(ch);
    }
    done = end;
  };
  for (px::KeyPress& k : in.keysThisFrame()) {
    if (k.taken) continue;
    typeUpTo(k.textAt);
    // Without a typed word these keys are the menus' (Escape goes back).
    if (typed.empty()) continue;
    switch (k.key) {
      case px::Key::Backspace: EraseLetter(); k.taken = true; break;
      case px::Key::Enter: Release(); k.taken = true; break;
      case px::Key::Escape: ClearWord(); k.taken = true; break;
      default: break;
    }
  }
  typeUpTo(text.size());
}

bool Cursor::TypeLetter(const std::string& letter) {
  if (!accepting || !accepting()) return false;
  const std::string wanted = wheelLetter(letter);
  if (px::GameObject* panel = btns.get()) {
    for (px::GameObject* b : panel->children()) {
      if (b->tag != "Character" || b->name.find("BTN") == std::string::npos || !b->activeSelf()) continue;
      if (wheelLetter(buttonLetter(*b)) != wanted) continue;
      addLetter(*b);
      // The typed word's line is drawn through its letters, not started by the finger.
      collisionWithCharacter = false;
      typed.emplace_back(b);
      return true;
    }
  }
  shakePreview();
  return false;
}

void Cursor::EraseLetter() {
  if (typed.empty()) return;
  px::GameObject* b = typed.back().get();
  typed.pop_back();
  if (b) {
    const std::string letter = buttonLetter(*b);
    if (myAns.size() >= letter.size() && myAns.compare(myAns.size() - letter.size(), letter.size(), letter) == 0)
      myAns.resize(myAns.size() - letter.size());
    freeButton(*b);
  }
  if (px::Text* w = wordText.get()) w->text = myAns;
}

void Cursor::ClearWord() {
  for (const px::ObjRef& r : typed) {
    if (px::GameObject* b = r.get()) freeButton(*b);
  }
  typed.clear();
  myAns.clear();
  if (px::Text* w = wordText.get()) w->text.clear();
  if (LineManager* lm = LineManager::Instance.get(engine())) lm->clearPositions();
}

void Cursor::shakePreview() {
  if (px::Text* w = wordText.get()) shakeSideways(w->gameObject(), wordHome_, 2);
}

px::Routine Cursor::FindedWord(WordOutcome finded) {
  const std::uint64_t serial = ++verdicts_;
  const bool foundBefore = finded.foundBefore;
  myAns.clear();
  px::Text* w = wordText.get();
  if (!w) co_return;
  w->fontSize = 60;
  VerdictMark* mark = verdictMark.get();
  switch (finded.result) {
    case kNothing:
      w->color = MyColors::GiveMeColor("redWord");
      if (mark) mark->Show(foundBefore ? Verdict::Repeated : Verdict::Wrong, w->color);
      if (!foundBefore) shakePreview();
      break;
    case kNewGridWord:
      w->color = MyColors::GiveMeColor("greenWord");
      if (mark) mark->Show(Verdict::Found, w->color);
      break;
    case kNewBonusWord:
      w->color = MyColors::GiveMeColor("blueWord");
      if (mark) mark->Show(Verdict::Found, w->color);
      break;
    case kBonusFoundBefore:
      w->fontSize = 50;
      w->color = MyColors::GiveMeColor("grayword");
      w->text = "قبلا پیدا شده!";
      if (mark) mark->Show(Verdict::Repeated, w->color);
      co_await px::WaitSeconds{0.2};
      break;
  }
  co_await px::WaitSeconds{0.6};
  // A later word's verdict is on show now and ends itself.
  if (serial != verdicts_) co_return;
  if (!(w = wordText.get())) co_return;
  w->fontSize = 50;
  // Empty, unless the next word is already being built.
  w->text = myAns;
  w->color = MyColors::GiveMeColor("");
  if ((mark = verdictMark.get())) mark->Hide();
}

void LineManager::awake() { Instance.offer(this); }

void LineManager::onDestroy() {
  Instance.clear(this);
}

void LineManager::start() {
  if (!ln) ln = gameObject().getComponent<px::Polyline>();
}

void LineManager::update(float) {
  px::Engine& engine = this->engine();
  const px::Input& in = engine.input();
  if (!in.pointerHeld()) {
    const px::GameObject* c = cursor.get();
    const Cursor* typing = c ? c->getComponent<Cursor>() : nullptr;
    if (typing && !typing->typed.empty()) drawTyped(typing->typed);
    else clearPositions();
    return;
  }
  touchPos = engine.camera().screenToWorld(in.pointerPosition());
  if (px::GameObject* c = cursor.get()) c->setPosition({touchPos.x, touchPos.y, 0});
  if (savePos.size() < 2) UpdateLine(touchPos, true);
  else if (px::distance(touchPos, savePos.back()) > 0.05f) UpdateLine(touchPos, false);
}

void LineManager::drawTyped(const std::vector<px::ObjRef>& buttons) {
  savePos.clear();
  for (const px::ObjRef& r : buttons) {
    if (const px::GameObject* b = r.get()) savePos.push_back(b->position().xy());
  }
  if (px::Polyline* l = ln.get()) {
    l->setPositionCount(static_cast<int>(savePos.size()));
    for (std::size_t i = 0; i < savePos.size(); ++i)
      l->setPosition(static_cast<int>(i), {savePos[i].x, savePos[i].y, 0});
  }
}

void LineManager::setLast(px::Vec2 p) {
  if (px::Polyline* l = ln.get()) {
    l->setPositionCount(static_cast<int>(savePos.size()));
    l->setPosition(static_cast<int>(savePos.size()) - 1, {p.x, p.y, 0});
  }
}

void LineManager::UpdateLine(px::Vec2 getDot, bool isnew) {
  Cursor* cursor = Cursor::Instance.get(engine());
  const bool touched = cursor && cursor->collisionWithCharacter;
  if (touched) cursor->collisionWithCharacter = false;
  const px::Vec2 letter = touched ? cursor->collisionWithCharacterPos : px::Vec2{};
  if (isnew) {
    if (!touched) return;
    savePos.push_back(letter);
    setLast(letter);
    savePos.push_back(getDot);
    setLast(getDot);
  } else if (touched) {
    if (!savePos.empty()) savePos.pop_back();
    savePos.push_back(letter);
    setLast(letter);
    savePos.push_back(letter);
    setLast(letter);
  } else {
    if (savePos.empty()) return;
    savePos.back() = getDot;
    setLast(getDot);
  }
}

void LineManager::clearPositions() {
  savePos.clear();
  if (px::Polyline* l = ln.get()) l->setPositionCount(0);
}

}  // namespace pellix
