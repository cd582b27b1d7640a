#include "game/first_word_guide.h"

#include "game/game_manager.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "puzzle/level_codec.h"
#include "puzzle/progress.h"

namespace pellix {
namespace {

// One string per character (UTF-8 sequence), as the wheel's buttons hold them.
std::vector<std::string> characters(const std::string& s) {
  std::vector<std::string> out;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80 || out.empty()) out.emplace_back();
    out.back() += static_cast<char>(c);
  }
  return out;
}

// The hand's picture is centred on its object; the fingertip is this far up and left of it.
constexpr px::Vec3 kFingertip{-0.09f, 0.4f, 0};

}  // namespace

std::vector<int> FirstWordGuide::buttonsFor(const std::vector<std::string>& wheel, const std::string& word) {
  std::vector<int> out;
  std::vector<bool> used(wheel.size(), false);
  for (const std::string& ch : characters(word)) {
    int found = -1;
    for (std::size_t i = 0; i < wheel.size() && found < 0; ++i) {
      if (!used[i] && wheel[i] == ch) found = static_cast<int>(i);
    }
    if (found < 0) return {};
    used[static_cast<std::size_t>(found)] = true;
    out.push_back(found);
  }
  return out;
}

bool FirstWordGuide::due(int levelID, bool online, int maxLevel, bool wordsRestored, bool done) {
  return levelID == 1 && !online && maxLevel <= 0 && !wordsRestored && !done;
}

void FirstWordGuide::start() {
  px::setShown(hand, false);
  px::setShown(line, false);
  if (engine().settings().getInt(kDoneKey, 0) != 0) return;
  startRoutine(Run());
}

void FirstWordGuide::update(float) {
  if (!running_) return;
  // Out of the way while the player traces and while the word or its verdict shows.
  const px::Text* w = wordText.get();
  const bool clear = !engine().input().pointerHeld() && (!w || w->text.empty());
  px::setShown(hand, clear);
  px::setShown(line, clear);
}

void FirstWordGuide::wordFound() {
  px::Settings& s = engine().settings();
  if (s.getInt(kDoneKey, 0) == 0) s.setInt(kDoneKey, 1);
  stop();
}

void FirstWordGuide::stop() {
  running_ = false;
  stopAllRoutines();
  if (px::GameObject* h = hand.get()) engine().tweens().killTarget(h->key());
  px::setShown(hand, false);
  px::setShown(line, false);
}

px::Vec3 FirstWordGuide::fingertipAt(int button) const {
  px::GameObject* panel = btns.get();
  if (!panel || button < 0 || static_cast<std::size_t>(button) >= panel->children().size()) return {};
  const px::Vec3 p = panel->children()[static_cast<std::size_t>(button)]->position();
  return {p.x - kFingertip.x, p.y - kFingertip.y, 0};
}

px::Routine FirstWordGuide::Run() {
  co_await px::WaitSeconds{kStartDelay};
  GameManager* gm = game.get();
  px::GameObject* h = hand.get();
  if (!gm || !h) co_return;
  if (!due(gm->levelID, gm->isOnline, progress::maxLevel(engine().settings()), !gm->level.words_finded.empty(),
           engine().settings().getInt(kDoneKey, 0) != 0) || !gm->isPlaying) {
    // A player who already found words here needs no guide, now or later.
    if (!gm->level.words_finded.empty()) wordFound();
    co_return;
  }
  const std::vector<WordPlace> places = GridWordPlaces(gm->level.answer);
  if (places.empty()) co_return;
  const std::vector<int> path = buttonsFor(characters(gm->level.btnsText), places.front().word);
  if (path.size() < 2) co_return;
  if (px::Text* t = line.get()) t->text = kLine;
  running_ = true;
  px::TweenSystem& tw = engine().tweens();
  while (running_) {
    // Positions are read on every pass: a shuffle moves the letters.
    h->setPosition(fingertipAt(path.front()));
    h->setLocalScale({0.6f, 0.6f, 1});
    tw.scale(*h, {1, 1, 1}, 0.25).setEase(px::Ease::OutBack);
    co_await px::WaitSeconds{0.45};
    for (std::size_t i = 1; i < path.size(); ++i) {
      tw.move(*h, fingertipAt(path[i]), kStepSeconds).setEase(px::Ease::InOutSine);
      co_await px::WaitSeconds{kStepSeconds + 0.1};
    }
    tw.scale(*h, {0, 0, 1}, 0.25).setEase(px::Ease::InQuad);
    co_await px::WaitSeconds{kRestSeconds};
  }
}

}  // namespace pellix
