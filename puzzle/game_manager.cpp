#include "puzzle/game_manager.h"

#include "board/palette.h"
#include "platform/driver.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "puzzle/db.h"
#include "puzzle/offline_manager.h"
#include "kit/sound_manager.h"

namespace pellix {

px::Registration<GameManager> GameManager::Instance;
px::Registration<OfflineManager> OfflineManager::Instance;

namespace {


std::string dumpBoard() {
  GameManager* gm = GameManager::Instance.get();
  if (!gm || gm->myAnswer.empty()) return "null";
  std::string out = "[";
  for (std::size_t r = 0; r < gm->myAnswer.size(); ++r) {
    if (r) out += ',';
    out += '[';
    for (std::size_t c = 0; c < gm->myAnswer[r].size(); ++c) {
      if (c) out += ',';
      out += px::Driver::jsonString(gm->myAnswer[r][c]);
    }
    out += ']';
  }
  return out + "]";
}

std::string dumpLevel() {
  GameManager* gm = GameManager::Instance.get();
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
  if (Instance.get() == this) Instance.clear();
}

void GameManager::PlaySound(const std::string& type) { SoundManager::Play(type); }

void GameManager::MakeLevel(const std::string& type) {
  ChangeRandomBackground();
  if (type == "Offline") LoadDataFromDB();
  else if (type == "TwoPlayer") LoadDataFromServer();
}

int GameManager::LoadLevelNumber() {
  int n = px::engine().settings().getInt("PriviuseLevel", 0);
  if (n < 2) n = 1;
  if (px::Text* t = levelNumberText.get()) t->text = "مرحله " + std::to_string(n);
  return n;
}

bool GameManager::LoadDataFromDB() {
  const auto stop = [this](const std::string& why) {
    levelStartError = why;
    px::log::line("Level start stopped: " + why);
    return false;
  };
  db database;
  levelID = LoadLevelNumber();
  std::unique_ptr<LevelReader> reader = database.GetLevel(levelID);
  if (!reader) return stop("the level database cannot be read");
  if (!reader->Read()) return stop("no level " + std::to_string(levelID));

  LevelRecord rec;
  for (auto [column, field] : {std::pair{"level_id", &rec.level_id}, {"rowcol", &rec.rowcol}, {"tbl", &rec.tbl},
                               {"characters", &rec.characters}, {"otherwords", &rec.otherwords},
                               {"otherwords_finded", &rec.otherwords_finded}, {"hardnes", &rec.hardnes}}) {
    std::optional<std::string> v = reader->GetString(column);
    if (!v) return stop(std::string("no column ") + column);
    *field = std::move(*v);
  }
  reader.reset();
  levelRecord = rec;

  const std::optional<int> r = SeperateRowCol(rec.rowcol, "Row");
  const std::optional<int> c = SeperateRowCol(rec.rowcol, "Col");
  if (!r || !c) return stop("bad size \"" + rec.rowcol + "\"");
  MakeGrids(*r, *c);
  if (!FillArray(rec.tbl)) return stop("grid text outside " + rec.rowcol);
  GetOtherWords(rec.otherwords, rec.otherwords_finded);
  btnsText = GetRealCharacters(rec.characters);
  const std::optional<int> h = ParseInt(rec.hardnes);
  if (!h) return stop("bad wheel layout \"" + rec.hardnes + "\"");
  levelHardnes = *h;

  DrawTable(true);
  DrawBtn();
  SetBtnPositions();
  startRoutine(setWordsFindedBefore());
  isOnline = false;
  return true;
}

px::Routine GameManager::setWordsFindedBefore() {
  px::Settings& s = px::engine().settings();
  if (levelID != s.getInt("PriviuseLevelFindedID", 0)) co_return;
  const std::vector<std::string> pieces = px::utf8::split(s.getString("PriviuseLevelFinded", ""), "|");
  co_await px::WaitSeconds{2.0};
  for (const std::string& piece : pieces) {
    if (px::utf8::trim(piece).empty()) continue;
    CheckAnswer(piece, true);
    co_await px::WaitSeconds{0.3};
  }
}

void GameManager::ChangeRandomBackground() {
  if (MyColors* p = MyColors::Instance.get()) p->setRandomBackground();
}

void GameManager::ShowMsg(const std::string& message) {
  if (px::Text* t = msg.get()) t->text += message + "\n";
}

std::optional<int> GameManager::SeperateRowCol(const std::string& rowcol, const std::string& rowORcol) const {
  return pellix::SeperateRowCol(rowcol, rowORcol);
}

void GameManager::MakeGrids(int rowCount, int colCount) {
  LevelGrids g = pellix::MakeGrids(rowCount, colCount);
  rows = g.rows;
  cols = g.cols;
  answer = std::move(g.answer);
  myAnswer = std::move(g.myAnswer);
  otherUserAnswer = std::move(g.otherUserAnswer);
  newAnswer = std::move(g.newAnswer);
}

bool GameManager::FillArray(const std::string& tbl) {
  LevelGrids g;
  g.rows = rows;
  g.cols = cols;
  g.answer = std::move(answer);
  g.myAnswer = std::move(myAnswer);
  g.otherUserAnswer = std::move(otherUserAnswer);
  g.newAnswer = std::move(newAnswer);
  const bool ok = pellix::FillArray(g, tbl);
  answer = std::move(g.answer);
  myAnswer = std::move(g.myAnswer);
  otherUserAnswer = std::move(g.otherUserAnswer);
  newAnswer = std::move(g.newAnswer);
  return ok;
}

std::string GameManager::GetRealCharacters(const std::string& item) const { return pellix::GetRealCharacters(item); }

void GameManager::GetOtherWords(const std::string& otherWord, const std::string& otherWordFinded) {
  const int count = pellix::GetOtherWords(otherWord, otherWordFinded, otherAnswer, otherAnswer_finded);
  px::log::line("others:" + std::to_string(count));
}

void GameManager::ClearNewAnswer() {
  for (auto& row : newAnswer) std::fill(row.begin(), row.end(), std::uint8_t{0});
}

}  // namespace pellix
