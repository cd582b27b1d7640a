#pragma once
// A game screen on a small fixture level database, driven on the engine's virtual clock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/palette.h"
#include "board/tracing.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/services.h"
#include "puzzle/db.h"
#include "game/game_manager.h"
#include "game/game_screen.h"
#include "game/offline_manager.h"
#include "kit/sound_manager.h"
#include "kit/menu_kit.h"
#include "kit/transition_page.h"
#include "shell/shell_screens.h"

namespace pellix::testing {

struct FixtureLevel {
  int id;
  std::string rowcol, tbl, characters, otherwords, otherwords_finded;
  std::string hardnes;
};

// The wheel letters as the record stores them: the decoder drops units 1, 3 and the last.
inline std::string encodeLetters(const std::string& letters) {
  if (letters.size() < 2) return letters;
  return std::string(1, letters[0]) + "x" + letters[1] + "x" + letters.substr(2) + "x";
}

// Grid A: six letter cells in three rows. Its words: "acd" (the first column), then "fed" and "ba".
inline FixtureLevel gridA(int id, const std::string& wheel = "abcdef") {
  return {id, "33", "ab01c001def2", encodeLetters(wheel), "", "", "6"};
}
inline void winGridA(GameManager& gm) {
  for (const char* w : {"acd", "fed", "ba"}) gm.CheckAnswer(w, false);
}

inline void writeLevels(const std::filesystem::path& file, const std::vector<FixtureLevel>& levels) {
  std::filesystem::remove(file);
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn,
                         "CREATE TABLE rt_levels (level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters "
                         "TEXT, otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER);"
                         "CREATE TABLE rt_words (id INTEGER PRIMARY KEY, word TEXT);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn, "INSERT INTO rt_levels VALUES (?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (const auto& l : levels) {
    sqlite3_bind_int(st, 1, l.id);
    int i = 2;
    for (const std::string* s : {&l.rowcol, &l.tbl, &l.characters, &l.otherwords, &l.otherwords_finded, &l.hardnes})
      sqlite3_bind_text(st, i++, s->c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
}

inline void clearRegistrations() {
  GameManager::Instance.clear();
  OfflineManager::Instance.clear();
  Cursor::Instance.clear();
  LineManager::Instance.clear();
  MyColors::Instance.clear();
  SoundManager::instance.clear();
  TransitionPage::instance.clear();
}

class GameFixture : public ::testing::Test {
 protected:
  static constexpr double kFrame = 1.0 / 60.0;

  void SetUp() override {
    px::log::setStderr(false);
    clearRegistrations();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("pellix_game_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "package");
    std::filesystem::create_directories(dir / "data");
    db::packagedFolder = dir / "package";
    db::persistentFolder = dir / "data";
    engine = std::make_unique<px::Engine>();
    engine->dataDir = dir / "data";
    engine->random().setSeed(7);
    engine->registerScene("Offline", [](px::Engine& e) { buildGameScreen(e); });
    engine->registerScene("Levels", [](px::Engine&) {});
    // As the app does: the game leads to the level map by its place.
    menu::installPlace(menu::Place::LevelMap, screens::kLevelMap);
  }

  void TearDown() override {
    engine.reset();
    clearRegistrations();
    db::packagedFolder.clear();
    db::persistentFolder.clear();
    std::filesystem::remove_all(dir);
  }

  void levels(const std::vector<FixtureLevel>& l) { writeLevels(dir / "package" / db::kName, l); }

  // Opens the game screen on `level` and runs its first frame (the level start).
  GameManager& play(int level) {
    engine->settings().setInt("PriviuseLevel", level);
    engine->loadSceneNow("Offline");
    engine->step(kFrame);
    GameManager* gm = GameManager::Instance.get(*engine);
    EXPECT_NE(gm, nullptr);
    return *gm;
  }

  void wait(double seconds) { engine->advance(seconds, kFrame); }

  std::vector<std::string>& sounds() { return dynamic_cast<px::RecordingAudio&>(engine->audio()).effects; }
  int count(const std::string& clip) { return static_cast<int>(std::count(sounds().begin(), sounds().end(), clip)); }

  // Rows of the player's board: '.' no cell, '#' hidden, else the letter.
  static std::vector<std::string> board(const GameManager& gm) {
    std::vector<std::string> out;
    for (const auto& row : gm.level.myAnswer) {
      std::string s;
      for (const auto& c : row) s += c.empty() ? "." : c == "1" ? "#" : c;
      out.push_back(s);
    }
    return out;
  }

  std::filesystem::path dir;
  std::unique_ptr<px::Engine> engine;
};

}  // namespace pellix::testing
