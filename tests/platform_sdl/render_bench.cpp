// Software drawing at 540x960 on one core: the loading screen, and 200 unchanged Persian labels.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"
#include "platform/widgets.h"

namespace {

using namespace px;

GameObject& text(Engine& e, const std::string& s, Vec3 pos, Vec2 size, float fontSize, bool bold = false) {
  GameObject& g = e.createObject("text");
  g.setLocalPosition(pos);
  g.size = size;
  auto& t = g.addComponent<Text>();
  t.text = s;
  t.fontSize = fontSize;
  t.bold = bold;
  t.color = Color{1, 1, 1, 1};
  return g;
}

// As the loading screen is: a full-screen picture, a logo, a filling bar and two lines of text.
ProgressBar& loadingScreen(Engine& e) {
  GameObject& bg = e.createObject("bg");
  bg.size = {5.625f, 10};
  bg.addComponent<Image>().picture = "loading_bg";
  GameObject& logo = e.createObject("logo");
  logo.setLocalPosition({0, 1.8f, 0});
  logo.size = {4.4f, 2.2f};
  auto& li = logo.addComponent<Image>();
  li.picture = "loading_logo";
  li.preserveAspect = true;
  GameObject& slider = e.createObject("bar");
  slider.setLocalPosition({0, -2.6f, 0});
  slider.size = {4, 0.32f};
  auto& bar = slider.addComponent<ProgressBar>();
  text(e, "در حال بارگذاری مرحله‌ها ...", {0, -3.2f, 0}, {5, 0.6f}, 36);
  text(e, "با کشیدن انگشت روی حروف، کلمه بساز", {0, -4.3f, 0}, {5, 0.5f}, 28);
  return bar;
}

struct Setup {
  Engine engine;
  sdl::SdlRenderer* renderer;
  Setup() {
    log::setStderr(false);
    auto r = sdl::SdlRenderer::software();
    renderer = r.get();
    engine.setRenderer(std::move(r));
  }
};

void BM_LoadingScreenFrame(benchmark::State& state) {
  Setup s;
  ProgressBar& bar = loadingScreen(s.engine);
  s.engine.step(1.0 / 60);
  int i = 0;
  for (auto _ : state) {
    // The bar fills and starts again, so its fill changes every frame as on the real screen.
    bar.value = static_cast<float>(i++ % 112) * 0.009f;
    s.engine.step(1.0 / 60);
  }
}
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadingScreenStill(benchmark::State& state) {
  Setup s;
  loadingScreen(s.engine).value = 0.5f;
  s.engine.step(1.0 / 60);
  for (auto _ : state) s.engine.step(1.0 / 60);
}
BENCHMARK(BM_LoadingScreenStill)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TwoHundredPersianLabels(benchmark::State& state) {
  Setup s;
  s.engine.camera().background = Color::bytes(40, 50, 80);
  const char* words[] = {"مرحله", "فصل", "سکه", "جایزه", "کلمه", "حروف", "بازی", "برنده"};
  for (int i = 0; i < 200; ++i) {
    const float x = -2.25f + static_cast<float>(i % 5) * 1.125f;
    const float y = 4.75f - static_cast<float>(i / 5) * 0.24f;
    text(s.engine, std::string(words[i % 8]) + " " + std::to_string(i + 1), {x, y, 0}, {1.1f, 0.24f}, 18);
  }
  s.engine.step(1.0 / 60);
  const auto shaped = s.renderer->text().shapeCalls();
  for (auto _ : state) s.engine.step(1.0 / 60);
  if (s.renderer->text().shapeCalls() != shaped) state.SkipWithError("unchanged text was shaped again");
}
BENCHMARK(BM_TwoHundredPersianLabels)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

long peakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Ten seconds of the loading screen at 60 frames a second, then the process's peak memory.
void BM_LoadingScreenTenSecondsPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    Setup s;
    ProgressBar& bar = loadingScreen(s.engine);
    for (int i = 0; i < 600; ++i) {
      bar.value = std::min(1.f, static_cast<float>(i) * 0.009f);
      s.engine.step(1.0 / 60);
    }
  }
  state.counters["peak_MB"] = static_cast<double>(peakKb()) / 1024.0;
}
BENCHMARK(BM_LoadingScreenTenSecondsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
