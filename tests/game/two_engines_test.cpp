#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/widgets.h"
#include "puzzle/progress.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

// One game screen on its own engine and data folder: nothing it does may reach the other.
struct Player {
  std::filesystem::path data;
  px::Engine engine;

  Player(const std::filesystem::path& folder, int level) : data(folder) {
    std::filesystem::create_directories(data);
    engine.dataDir = data;
    engine.random().setSeed(7);
    engine.registerScene("Offline", [](px::Engine& e) { buildGameScreen(e); });
    engine.registerScene("Levels", [](px::Engine&) {});
    engine.settings().setInt("PriviuseLevel", level);
    engine.loadSceneNow("Offline");
  }
  GameManager& gm() { return *GameManager::Instance.get(engine); }
  px::Vec2 letter(const std::string& l) {
    for (px::GameObject* b : gm().btnPanel->children()) {
      const px::Text* t = b->getComponentInChildren<px::Text>();
      if (t && t->text == l) return b->position().xy();
    }
    ADD_FAILURE() << "no letter " << l;
    return {};
  }
  // The game background shown: the palette steps through them one per level start.
  std::string background() {
    px::GameObject* backs = engine.find("Backgrounds");
    if (!backs) return "";
    for (px::GameObject* b : backs->children()) {
      if (b->activeSelf()) return b->name;
    }
    return "";
  }
  void pointer(px::Vec2 world, bool held) { engine.input().setPointer(engine.camera().worldToScreen(world), held); }
  std::vector<std::string> board() {
    std::vector<std::string> out;
    for (const auto& row : gm().level.myAnswer) {
      std::string s;
      for (const auto& c : row) s += c.empty() ? "." : c == "1" ? "#" : c;
      out.push_back(s);
    }
    return out;
  }
};

class TwoEngines : public ::testing::Test {
 protected:
  static constexpr double kFrame = 1.0 / 60.0;
  void SetUp() override {
    px::log::setStderr(false);
    clearRegistrations();
    dir = freshTestDir("pellix_game_");
    std::filesystem::create_directories(dir / "package");
    db::packagedFolder = dir / "package";
    writeLevels(dir / "package" / db::kName, {gridA(1), {2, "16", "bax0ba2", encodeLetters("abx"), "", "", "3"}});
  }
  void TearDown() override {
    clearRegistrations();
    db::packagedFolder.clear();
    std::filesystem::remove_all(dir);
  }
  // One frame of each, the first engine's first.
  static void step(Player& a, Player& b) {
    a.engine.step(kFrame);
    b.engine.step(kFrame);
  }
  // Both fingers trace at once, a letter every few frames, and lift together.
  static void traceBoth(Player& a, const std::string& wordA, Player& b, const std::string& wordB) {
    const std::size_t n = std::max(wordA.size(), wordB.size());
    for (std::size_t i = 0; i < n; ++i) {
      for (int f = 0; f < 4; ++f) {
        a.pointer(a.letter(std::string(1, wordA[std::min(i, wordA.size() - 1)])), true);
        b.pointer(b.letter(std::string(1, wordB[std::min(i, wordB.size() - 1)])), true);
        step(a, b);
      }
    }
    a.pointer(a.letter(std::string(1, wordA.back())), false);
    b.pointer(b.letter(std::string(1, wordB.back())), false);
    step(a, b);
  }
  std::filesystem::path dir;
};

TEST_F(TwoEngines, EachPlaysItsOwnLevelSideBySide) {
  Player a(dir / "a", 1);
  Player b(dir / "b", 2);
  for (int i = 0; i < 150; ++i) step(a, b);
  ASSERT_NE(&a.gm(), &b.gm());
  EXPECT_EQ(a.gm().levelID, 1);
  EXPECT_EQ(b.gm().levelID, 2);
  EXPECT_EQ(&Cursor::Instance.get(a.engine)->engine(), &a.engine);
  EXPECT_EQ(&Cursor::Instance.get(b.engine)->engine(), &b.engine);
  // Each engine's palette counts its own level starts.
  EXPECT_EQ(a.background(), "Background_0");
  EXPECT_EQ(b.background(), "Background_0");

  traceBoth(a, "acd", b, "ab");
  EXPECT_EQ(a.board(), (std::vector<std::string>{"a#.", "c..", "d##"}));
  EXPECT_EQ(b.board(), std::vector<std::string>{"###.ba"});
  EXPECT_EQ(a.gm().level.words_finded, std::vector<std::string>{"acd"});
  EXPECT_EQ(b.gm().level.words_finded, std::vector<std::string>{"ab"});

  // The rest of each level, and each engine pays and moves on its own store only.
  traceBoth(a, "fed", b, "xab");
  traceBoth(a, "ba", b, "xab");
  for (int i = 0; i < 600; ++i) step(a, b);
  EXPECT_EQ(progress::storedLevel(a.engine.settings()), 2);
  EXPECT_EQ(progress::storedLevel(b.engine.settings()), 3);
  // Each is paid its own level's win, into its own store.
  EXPECT_EQ(a.engine.settings().getInt("myCoin", 0), 6);
  EXPECT_EQ(b.engine.settings().getInt("myCoin", 0), 5);
}

}  // namespace
}  // namespace pellix::testing
