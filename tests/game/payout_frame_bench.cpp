// A game-screen frame while the win panel pays out, drawn by the software renderer at 540x960.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "platform/sdl/renderer.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

void BM_PayoutFrame(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pellix_payout_bench";
  px::log::setStderr(false);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "package");
  db::packagedFolder = dir / "package";
  db::persistentFolder = dir / "data";
  std::string tbl;
  for (int r = 0; r < 9; ++r) tbl += std::string("abcdefghi") + (r < 8 ? "1" : "2");
  writeLevels(dir / "package" / db::kName, {{1, "99", tbl, encodeLetters("abcdefgh"), "", "", "8"}});
  {
    px::Engine engine;
    engine.dataDir = dir / "data";
    engine.setRenderer(px::sdl::SdlRenderer::software());
    engine.registerScene("Offline", [](px::Engine& e) { buildGameScreen(e); });
    engine.loadSceneNow("Offline");
    engine.advance(5.0);
    GameManager& gm = *GameManager::Instance.get(engine);
    // The same screen in play, for comparison.
    std::vector<double> idle;
    for (int i = 0; i < 60; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      engine.step(1.0 / 60.0);
      idle.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(idle.begin(), idle.end());
    state.counters["in_play_median_ms"] = idle[idle.size() / 2];
    for (int c = 0; c < 9; ++c) {
      std::string word;
      for (int r = 0; r < 9; ++r) word += gm.level.answer[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      gm.CheckAnswer(word, false);
    }
    engine.advance(2.4);   // the first coins are up
    std::vector<double> ms;
    for (auto _ : state) {
      ms.clear();
      for (int i = 0; i < 240 && gm.winPanelPlaying; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        engine.step(1.0 / 60.0);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["frames"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["p90_ms"] = ms.empty() ? 0 : ms[ms.size() * 9 / 10];
    state.counters["coins_paid"] = engine.settings().getInt("myCoin");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PayoutFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellix::testing
