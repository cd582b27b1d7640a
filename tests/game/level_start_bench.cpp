// Level start from the database to the first board, and the word check, on a 9 by 9 level.
#include <benchmark/benchmark.h>

#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

// 9 by 9: columns of 9 letters in the even columns, full rows in the even rows.
FixtureLevel bigLevel() {
  std::string tbl;
  for (int r = 0; r < 9; ++r) {
    if (r) tbl += "1";
    for (int c = 0; c < 9; ++c) tbl += (r % 2 == 0 || c % 2 == 0) ? std::string(1, static_cast<char>('a' + (r + c) % 7)) : "0";
  }
  tbl += "2";
  return {1, "99", tbl, encodeLetters("abcdefgh"), "zz,yy,xx", "", "8"};
}

struct World {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "pellix_game_bench";
  std::unique_ptr<px::Engine> engine;
  World() {
    px::log::setStderr(false);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "package");
    db::packagedFolder = dir / "package";
    db::persistentFolder = dir / "data";
    writeLevels(dir / "package" / db::kName, {bigLevel()});
    engine = std::make_unique<px::Engine>();
    engine->dataDir = dir / "data";
    engine->registerScene("Offline", [](px::Engine& e) { buildGameScreen(e); });
    engine->loadSceneNow("Offline");
    engine->step(1.0 / 60.0);
  }
  ~World() {
    engine.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_LevelStartToFirstBoard(benchmark::State& state) {
  World w;
  GameManager& gm = *GameManager::Instance.get(*w.engine);
  for (auto _ : state) {
    state.PauseTiming();
    gm.level.words_finded.clear();
    gm.level.otherAnswer.clear();
    gm.level.otherAnswer_finded.clear();
    for (px::GameObject* g : gm.btnPanel->parent()->children()) {
      if (g->name.rfind("Circle_", 0) == 0) w.engine->destroy(*g);
    }
    for (px::GameObject* g : gm.btnPanel->children()) w.engine->destroy(*g);
    w.engine->step(1.0 / 60.0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(gm.LoadDataFromDB());
  }
}
BENCHMARK(BM_LevelStartToFirstBoard)->Unit(benchmark::kMicrosecond);

void BM_CheckAnswerMiss(benchmark::State& state) {
  World w;
  GameManager& gm = *GameManager::Instance.get(*w.engine);
  for (auto _ : state) benchmark::DoNotOptimize(gm.CheckAnswer("hgfedcba", false));
}
BENCHMARK(BM_CheckAnswerMiss);

void BM_CheckAnswerRepeatedWordWithRedraw(benchmark::State& state) {
  World w;
  GameManager& gm = *GameManager::Instance.get(*w.engine);
  std::string word;
  for (int r = 0; r < 9; ++r) word += gm.level.answer[static_cast<std::size_t>(r)][0];
  gm.CheckAnswer(word, false);
  // One check per frame, as a player traces: the frame lets the replaced board go.
  for (auto _ : state) {
    benchmark::DoNotOptimize(gm.CheckAnswer(word, false));
    state.PauseTiming();
    w.engine->step(1.0 / 60.0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CheckAnswerRepeatedWordWithRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellix::testing
