// The per-frame costs of the core services: a settings flush with nothing to write, reads of
// stored keys, a log line nobody listens to, and random draws.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/log.h"
#include "platform/random.h"
#include "platform/settings.h"

namespace {

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/pellix-bench-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

void fill(px::Settings& s) {
  for (int i = 0; i < 40; ++i) s.setInt("key" + std::to_string(i), i);
  s.setString("PriviuseLevelFinded", "کتاب|کباب|");
}

void BM_SettingsFlushUnchanged(benchmark::State& state) {
  TempDir dir;
  px::Settings s;
  s.load(dir.path / "settings.json");
  fill(s);
  s.flush();
  for (auto _ : state) s.flush();
}
BENCHMARK(BM_SettingsFlushUnchanged);

void BM_SettingsFlushChanged(benchmark::State& state) {
  TempDir dir;
  px::Settings s;
  s.load(dir.path / "settings.json");
  fill(s);
  int coins = 0;
  for (auto _ : state) {
    s.setInt("myCoin", ++coins);
    s.flush();
  }
}
BENCHMARK(BM_SettingsFlushChanged)->Unit(benchmark::kMicrosecond);

void BM_SettingsGetInt(benchmark::State& state) {
  px::Settings s;
  fill(s);
  s.setInt("myCoin", 5);
  for (auto _ : state) benchmark::DoNotOptimize(s.getInt("myCoin"));
}
BENCHMARK(BM_SettingsGetInt);

void BM_LogLineUnheard(benchmark::State& state) {
  px::log::setStderr(false);
  for (auto _ : state) px::log::line("Timespan:1.5");
  px::log::setStderr(true);
}
BENCHMARK(BM_LogLineUnheard);

void BM_LogLineRedacted(benchmark::State& state) {
  px::log::setStderr(false);
  px::log::addSecret("9774d56d682e549c");
  for (auto _ : state) px::log::line("request http://example.org/login.php?id=9774d56d682e549c&name=x");
  px::log::clearSecrets();
  px::log::setStderr(true);
}
BENCHMARK(BM_LogLineRedacted);

void BM_RandomRange(benchmark::State& state) {
  px::Random r(1);
  for (auto _ : state) benchmark::DoNotOptimize(r.range(0, 12));
}
BENCHMARK(BM_RandomRange);

}  // namespace
