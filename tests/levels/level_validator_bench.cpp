// Decoding and validating the shipped levels: the test suite runs the validator on every level,
// so its cost is watched here.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "tools/levelgen/validator.h"

namespace {

using namespace pellix::levels;

struct Shipped {
  std::vector<LevelRecord> levels;
  std::unordered_set<std::string> words;
  Shipped() {
    std::vector<std::string> listed;
    std::string error;
    LoadLevelDatabase(PELLIX_LEVEL_DB, levels, listed, error);
    words.insert(listed.begin(), listed.end());
  }
};

const Shipped& Data() {
  static const Shipped data;
  return data;
}

void BM_DecodeAllLevels(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) {
    for (const auto& rec : d.levels) {
      DecodedLevel level;
      std::string why;
      benchmark::DoNotOptimize(DecodeLevel(rec, level, why));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(d.levels.size()));
}
BENCHMARK(BM_DecodeAllLevels)->Unit(benchmark::kMillisecond);

void BM_ValidateAllLevels(benchmark::State& state) {
  const auto& d = Data();
  Options options;
  for (auto _ : state) benchmark::DoNotOptimize(ValidateLevels(d.levels, d.words, options));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(d.levels.size()));
}
BENCHMARK(BM_ValidateAllLevels)->Unit(benchmark::kMillisecond);

void BM_LoadDictionary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoadDictionary(PELLIX_HUNSPELL_DIC));
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

}  // namespace
