// The daily puzzle on the game screen: today's level of the daily set, and its own win, which pays
// once a date and carries the streak. The offline progress is not touched.
#include "coins/flight.h"
#include "game/game_manager.h"
#include "kit/menu_kit.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/package.h"
#include "puzzle/daily.h"
#include "puzzle/db.h"

namespace pellix {
namespace {
// Offline before the page ever fetched the daily set: said on the empty board, then home.
constexpr const char* kDailySetMissingText = "پازل روزانه بارگیری نشد؛ بار اول به اینترنت نیاز دارد";
constexpr double kDailySetMissingSeconds = 2.5;
constexpr const char* kDailyCaption = "پازل روزانه";
}  // namespace

bool GameManager::LoadDailyFromDB() {
  px::Engine& e = engine();
  isDaily = true;
  isOnline = false;
  levelID = 0;  // no offline level: the first-level guide and the level saves leave it alone
  dailyDay = daily::iranDay(e.utcNow());
  if (px::Text* t = levelNumberText.get()) t->text = kDailyCaption;
  if (px::Text* t = nextLevelLabel.get()) t->text = "خانه";
  db database(e.dataDir);
  const int n = daily::levelOfDay(dailyDay, database.DailyCount());
  const auto stop = [this](const std::string& why) {
    levelStartError = why;
    px::log::line("Daily start stopped: " + why);
    return false;
  };
  if (n == 0) return stop("no daily set");
  std::unique_ptr<LevelReader> reader = database.GetDailyLevel(n);
  if (!reader || !reader->Read()) return stop("no daily level " + std::to_string(n));
  LevelRecord rec;
  if (const std::string missing = readLevelRecord(*reader, rec); !missing.empty()) return stop("no column " + missing);
  reader.reset();
  // The day's bonus words found before stay found; its grid words come back as offline.
  rec.otherwords_finded = daily::foundBonusWords(e.settings(), dailyDay);
  px::log::line("Daily " + daily::dateText(dailyDay) + ": level " + std::to_string(n));
  if (!StartLevel(rec, "Daily")) return false;
  DrawLevel();
  startRoutine(setWordsFindedBefore());
  return true;
}

px::Routine GameManager::AwaitDailySet() {
  // The page covers the screen with a note of its own while the set is coming; the controls have
  // no level to act on until it is in.
  isPlaying = false;
  if (px::Text* t = levelNumberText.get()) t->text = kDailyCaption;
  px::LaterFile set = px::LaterFile::Coming;
  while ((set = px::laterFile(db::dailySetFile, false)) == px::LaterFile::Coming) co_await px::WaitSeconds{0.2};
  if (set == px::LaterFile::Here) {
    isPlaying = true;
    if (!LoadDailyFromDB()) menu::fadeTo(engine(), menu::Place::Home);
    co_return;
  }
  levelStartError = "the daily set could not be fetched";
  px::log::line("Daily start stopped: " + levelStartError);
  if (px::Text* t = searchText.get()) {
    t->text = kDailySetMissingText;
    px::setShown(searchText, true);
  }
  co_await px::WaitSeconds{kDailySetMissingSeconds};
  menu::fadeTo(engine(), menu::Place::Home);
}

px::Routine GameManager::ShowDailyWin() {
  co_await px::WaitSeconds{0.7};
  px::Settings& settings = engine().settings();
  // Paid for the day whose puzzle this is, also when midnight passed while it was played; stored
  // in one frame with the coins.
  const daily::Solve paid = daily::solve(daily::load(settings), dailyDay);
  // As an offline win: the solved puzzle opens afresh; its bonus words stay found.
  daily::saveGridWords(settings, dailyDay, {});
  if (paid.coins > 0) {
    daily::store(settings, paid.after);
    PayIn(paid.coins + paid.bonus);
  }
  PlaySound("Win");
  if (px::GameObject* p = winPanel.get()) p->setActive(true);
  PlaySound("HandShake");
  if (px::GameObject* b = nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
  const int streak = daily::shownStreak(paid.after, dailyDay);
  if (px::Text* t = dailyStreakText.get()) {
    t->text = paid.coins == 0 ? "امروز را حل کرده بودی" : "\u2066" + std::to_string(streak) + "\u2069 روز پشت سر هم";
    if (paid.bonus > 0) t->text += "، جایزه \u2066+" + std::to_string(paid.bonus) + "\u2069";
  }
  const int total = paid.coins + paid.bonus;
  if (px::Text* t = winCoinText.get()) t->text = std::to_string(total);
  co_await px::WaitSeconds{1.0};
  if (total > 0) {
    co_await px::WaitSeconds{0.5};
    PlaySound("Coin");
    double delay = 0.2;
    // The solve a coin each; the streak's bonus in coins of 30.
    for (int i = 0; i < paid.coins; ++i) {
      FlyCoin(coins::payoutFlight(winPanel.get(), delay, 0.8, "Bonous", 1));
      delay += 0.1;
      co_await px::WaitSeconds{0.1};
    }
    for (int i = 0; i < paid.bonus / 30; ++i) {
      FlyCoin(coins::payoutFlight(winPanel.get(), delay, 0.7, "Coin", 30));
      delay += 0.1;
      co_await px::WaitSeconds{0.1};
    }
    co_await px::WaitSeconds{1.0};
  }
  RevealNextLevelButton();
  co_await px::WaitSeconds{1.0};
  winPanelPlaying = false;
}

}  // namespace pellix
