#include "game/game_manager.h"
#include "kit/menu_kit.h"

#include "board/palette.h"
#include "game/offline_manager.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "platform/driver.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/package.h"
#include "platform/utf8.h"
#include "puzzle/daily.h"
#include "puzzle/db.h"
#include "puzzle/progress.h"

namespace pellix {

px::Registration<GameManager> GameManager::Instance;
px::Registration<OfflineManager> OfflineManager::Instance;

namespace {

std::string dumpBoard(px::Engine& engine) {
  GameManager* gm = GameManager::Instance.get(engine);
  if (!gm || gm->level.myAnswer.empty()) return "null";
  const StrGrid& board = gm->level.myAnswer;
  std::string out = "[";
  for (std::size_t r = 0; r < board.size(); ++r) {
    if (r) out += ',';
    out += '[';
    for (std::size_t c = 0; c < board[r].size(); ++c) {
      if (c) out += ',';
      out += px::Driver::jsonString(board[r][c]);
    }
    out += ']';
  }
  return out + "]";
}

std::string dumpLevel(px::Engine& engine) {
  GameManager* gm = GameManager::Instance.get(engine);
  if (!gm || gm->levelRecord.rowcol.empty()) return "null";
  const LevelRecord& l = gm->levelRecord;
  const auto number = [](const std::string& v) {
    const std::optional<int> n = ParseInt(v);
    return n ? std::to_string(*n) : px::Driver::jsonString(v);
  };
  return "{\"level_id\":" + number(l.level_id) + ",\"rowcol\":" + px::Driver::jsonString(l.rowcol) + ",\"tbl\":" + px::Driver::jsonString(l.tbl) +
         ",\"characters\":" + px::Driver::jsonString(l.characters) + ",\"otherwords\":" + px::Driver::jsonString(l.otherwords) +
         ",\"hardnes\":" + number(l.hardnes) + "}";
}

// Registered with the program, so they answer null before and after a game screen.
const bool kDumpsRegistered = [] {
  px::Driver::registerDump("board", dumpBoard);
  px::Driver::registerDump("level", dumpLevel);
  return true;
}();

}  // namespace

void GameManager::awake() { Instance.offer(this); }

void GameManager::start() { LoadCoins(); }

void GameManager::onDestroy() {
  Instance.clear(this);
}

void GameManager::PlaySound(const std::string& type) { SoundManager::Play(engine(), type); }

void GameManager::MakeLevel(const std::string& type) {
  ChangeRandomBackground();
  if (type == "Offline") {
    // A level that cannot be played (no such level, a row refused) leaves no way on from here:
    // the level map has one.
    if (!LoadDataFromDB()) menu::fadeTo(engine(), menu::Place::LevelMap);
  } else if (type == "Daily") {
    if (px::laterFile(db::dailySetFile, true) != px::LaterFile::Here) {
      startRoutine(AwaitDailySet());
    } else if (!LoadDailyFromDB()) {
      menu::fadeTo(engine(), menu::Place::Home);
    }
  } else if (type == "TwoPlayer") {
    isOnline = true;
    if (online.LoadDataFromServer) online.LoadDataFromServer();
  }
}

int GameManager::LoadLevelNumber() {
  const int n = progress::levelToPlay(engine().settings());
  if (px::Text* t = levelNumberText.get()) t->text = "مرحله " + std::to_string(n);
  return n;
}

bool GameManager::LoadDataFromDB() {
  const auto stop = [this](const std::string& why) {
    levelStartError = why;
    px::log::line("Level start stopped: " + why);
    return false;
  };
  db database(engine().dataDir);
  levelID = LoadLevelNumber();
  std::unique_ptr<LevelReader> reader = database.GetLevel(levelID);
  if (!reader) return stop("the level database cannot be read");
  if (!reader->Read()) return stop("no level " + std::to_string(levelID));

  LevelRecord rec;
  if (const std::string missing = readLevelRecord(*reader, rec); !missing.empty()) return stop("no column " + missing);
  reader.reset();
  if (!StartLevel(rec, "Level")) return false;

  DrawLevel();
  startRoutine(setWordsFindedBefore());
  isOnline = false;
  return true;
}

px::Routine GameManager::setWordsFindedBefore() {
  const std::optional<std::vector<std::string>> pieces =
      isDaily ? daily::savedGridWords(engine().settings(), dailyDay) : progress::savedWords(engine().settings(), levelID);
  if (!pieces) co_return;
  co_await px::WaitSeconds{2.0};
  for (const std::string& piece : *pieces) {
    if (px::utf8::trim(piece).empty()) continue;
    CheckAnswer(piece, true);
    co_await px::WaitSeconds{0.3};
  }
}

void GameManager::ChangeRandomBackground() {
  if (MyColors* p = MyColors::Instance.get(engine())) p->setRandomBackground();
}

void GameManager::DrawLevel() {
  DrawTable(true);
  DrawBtn();
  SetBtnPositions();
}

void GameManager::ShowLevelCaption(const std::string& caption) {
  if (px::Text* t = levelNumberText.get()) t->text = caption;
}

void GameManager::ShowSearching(bool shown) { px::setShown(searchText, shown); }

void GameManager::ShowWinPanel(int coins) {
  if (px::GameObject* p = winPanel.get()) p->setActive(true);
  if (px::Text* t = winCoinText.get()) t->text = std::to_string(coins);
  if (px::GameObject* b = nextLevelBTN.get()) b->setLocalScale({0, 0, 0});
}

void GameManager::FlyWinCoin(double delay, int value) {
  FlyCoin(coins::payoutFlight(winPanel.get(), delay, 0.8, "Bonous", value));
}

void GameManager::ShowNextLevelControl() { RevealNextLevelButton(1); }

void GameManager::ShowLosePanel() { startRoutine(ShowLose()); }

void GameManager::LowerResultPanels() {
  if (px::Animator* a = winPanelAnimation.get()) a->setBool("goDown", true);
  if (px::GameObject* p = losePanel.get()) {
    if (auto* a = p->getComponent<px::Animator>()) a->setBool("goDown", true);
  }
}

void GameManager::ShowMsg(const std::string& message) {
  if (px::Text* t = msg.get()) t->text += message + "\n";
}

}  // namespace pellix
