// The game screen's side of the word check and the hints: the rules judge, this shows.
#include <algorithm>

#include "game/game_manager.h"
#include "platform/engine.h"
#include "platform/utf8.h"
#include "puzzle/daily.h"
#include "puzzle/db.h"
#include "puzzle/progress.h"
#include "puzzle/rules.h"

namespace pellix {

int GameManager::CheckAnswer(const std::string& myAns, bool beforeFinded) { return CheckWord(myAns, beforeFinded).result; }

WordOutcome GameManager::CheckWord(const std::string& myAns, bool beforeFinded) {
  const WordOutcome out = Judge(myAns);
  if (!out.revealed.empty()) DrawTable(false);
  for (int i = 0; i < out.repeatedPlaces; ++i) PlaySound("ReapeatedWord");
  switch (out.result) {
    case kNewGridWord:
      if (!beforeFinded) PlaySound("FindWord");
      // The win starts before the save, and clears it only after its first delay.
      if (out.won) Win();
      words_finded_Add(myAns);
      break;
    case kNewBonusWord: CheckInOtherAnswer(myAns); break;
    case kBonusFoundBefore: PlaySound("ReapeatedWord"); break;
    case kNothing:
      // A traced word that is no word at all has a sound of its own; a single letter is no try.
      if (out.repeatedPlaces == 0 && px::utf8::units(myAns) >= 2) PlaySound("WrongWord");
      break;
  }
  return out;
}

void GameManager::words_finded_Add(const std::string& word) {
  // The rules' judgement has normally recorded the word already.
  if (std::find(level.words_finded.begin(), level.words_finded.end(), word) == level.words_finded.end()) {
    level.words_finded.push_back(word);
  }
  // The save holds one offline level; a match or a daily puzzle must not take it away.
  if (isOnline) return;
  if (isDaily) return daily::saveGridWords(engine().settings(), dailyDay, level.words_finded);
  progress::saveWords(engine().settings(), levelID, level.words_finded);
}

void GameManager::CheckInOtherAnswer(const std::string& /*myAns*/) {
  PlaySound("Coin");
  FlyCoin(coins::bonusFlight(otherWordsPanel.get()));
  // The word goes to the level database on the settings' writing thread, ahead of the settings
  // that hold its coin: a coin is never on disk for a word that is not, and the frame waits for
  // neither.
  UpdateOtherAnswerFinded();
  PayIn(1);
}

void GameManager::UpdateOtherAnswerFinded() {
  std::string text;
  for (const auto& w : level.otherAnswer_finded) text += w + ",";
  if (text.empty()) return;
  // The daily set is not written: the day's found words are kept with the settings, so a replay
  // of the day pays none of them again.
  if (isDaily) return daily::saveFoundBonusWords(engine().settings(), dailyDay, text);
  engine().settings().writeInOrder(db(engine().dataDir).OtherWordFindLater(std::to_string(levelID), text));
}

void GameManager::ShowRandomCharachter() {
  if (!revealHint(level, engine().random())) return;
  DrawTable(false);
  PlaySound("Tap");
  if (CheckWin()) Win();
}

}  // namespace pellix
