#include "board/tracing.h"

#include "board/palette.h"
#include "kit/sound_manager.h"
#include "platform/engine.h"
#include "platform/tween.h"

namespace pellix {

px::Registration<Cursor> Cursor::Instance;
bool Cursor::collisionWithCharacter = false;
px::Vec2 Cursor::collisionWithCharacterPos{};
px::Registration<LineManager> LineManager::Instance;

void Cursor::awake() { Instance.offer(this); }

void Cursor::onDestroy() {
  if (Instance.get() == this) Instance.clear();
}

void Cursor::onTriggerEnter(px::GameObject& other) {
  if (!accepting || !accepting() || other.tag != "Character") return;
  px::TweenSystem& tw = px::engine().tweens();
  tw.scale(other, {135, 135, 0}, 0.2);
  tw.rotate(other, 15, 0.2);
  SoundManager::Play("Tap");
  if (px::GameObject* label = other.child(0)) {
    if (auto* t = label->getComponent<px::Text>()) myAns += t->text;
  }
  other.tag = "CharacterClicked";
  const px::Vec3 p = other.position();
  collisionWithCharacterPos = {p.x, p.y};
  collisionWithCharacter = true;
  if (px::Text* w = wordText.get()) w->text = myAns;
}

void Cursor::update(float) {
  px::Engine& engine = px::engine();
  if (!engine.input().pointerUp()) return;
  if (px::GameObject* panel = btns.get()) {
    for (px::GameObject* b : panel->children()) {
      if (b->tag != "CharacterClicked") continue;
      b->tag = "Character";
      engine.tweens().scale(*b, {130, 130, 0}, 0.2);
      engine.tweens().rotate(*b, 0, 0.2);
    }
  }
  if (LineManager* lm = LineManager::Instance.get()) lm->clearPositions();
  // A letter touched in the last frames of a word must not start the next word's line.
  collisionWithCharacter = false;
  gameObject().setPosition({-1, 600, 0});
  if (myAns.empty() || !judge) return;
  startRoutine(FindedWord(judge(myAns)));
}

px::Routine Cursor::FindedWord(int finded) {
  myAns.clear();
  px::Text* w = wordText.get();
  if (!w) co_return;
  w->fontSize = 60;
  switch (finded) {
    case 0: w->color = MyColors::GiveMeColor("redWord"); break;
    case 1: w->color = MyColors::GiveMeColor("greenWord"); break;
    case 2: w->color = MyColors::GiveMeColor("blueWord"); break;
    case 3:
      w->fontSize = 50;
      w->color = MyColors::GiveMeColor("grayword");
      w->text = "قبلا پیدا شده!";
      co_await px::WaitSeconds{0.2};
      break;
    default: break;
  }
  co_await px::WaitSeconds{0.6};
  if (!(w = wordText.get())) co_return;
  w->fontSize = 50;
  w->text.clear();
  w->color = MyColors::GiveMeColor("");
}

void LineManager::awake() { Instance.offer(this); }

void LineManager::onDestroy() {
  if (Instance.get() == this) Instance.clear();
}

void LineManager::start() {
  if (!ln) ln = gameObject().getComponent<px::Polyline>();
}

void LineManager::update(float) {
  px::Engine& engine = px::engine();
  const px::Input& in = engine.input();
  if (!in.pointerHeld()) {
    clearPositions();
    return;
  }
  touchPos = engine.camera().screenToWorld(in.pointerPosition());
  if (px::GameObject* c = cursor.get()) c->setPosition({touchPos.x, touchPos.y, 0});
  if (savePos.size() < 2) UpdateLine(touchPos, true);
  else if (px::distance(touchPos, savePos.back()) > 0.05f) UpdateLine(touchPos, false);
}

void LineManager::setLast(px::Vec2 p) {
  if (px::Polyline* l = ln.get()) {
    l->setPositionCount(static_cast<int>(savePos.size()));
    l->setPosition(static_cast<int>(savePos.size()) - 1, {p.x, p.y, 0});
  }
}

void LineManager::UpdateLine(px::Vec2 getDot, bool isnew) {
  if (isnew) {
    if (!Cursor::collisionWithCharacter) return;
    Cursor::collisionWithCharacter = false;
    savePos.push_back(Cursor::collisionWithCharacterPos);
    setLast(Cursor::collisionWithCharacterPos);
    savePos.push_back(getDot);
    setLast(getDot);
  } else if (Cursor::collisionWithCharacter) {
    Cursor::collisionWithCharacter = false;
    if (!savePos.empty()) savePos.pop_back();
    savePos.push_back(Cursor::collisionWithCharacterPos);
    setLast(Cursor::collisionWithCharacterPos);
    savePos.push_back(Cursor::collisionWithCharacterPos);
    setLast(Cursor::collisionWithCharacterPos);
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
