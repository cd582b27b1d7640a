// One engine frame of a busy screen: 1,000 objects, 300 running tweens, 100 routines, 20 repeating calls.
#include <benchmark/benchmark.h>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace {

class Busy : public px::Component {
 public:
  px::Routine loop() {
    while (true) {
      co_await px::WaitSeconds{0.05};
      ++ticks;
    }
  }
  void update(float) override { ++frames; }
  int ticks = 0, frames = 0;
};

void BM_EngineFrame(benchmark::State& state) {
  px::Engine engine;
  auto& root = engine.createObject("root");
  std::vector<px::GameObject*> objects;
  for (int i = 0; i < 1000; ++i) {
    auto& g = engine.createObject("cell" + std::to_string(i), i < 100 ? &root : objects[static_cast<std::size_t>(i % 100)]);
    g.addComponent<px::Image>();
    objects.push_back(&g);
  }
  for (int i = 0; i < 100; ++i) {
    auto& b = objects[static_cast<std::size_t>(i)]->addComponent<Busy>();
    b.startRoutine(b.loop());
    if (i < 20) b.invokeRepeating("tick", 0, 0.5, [] {});
  }
  auto refill = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto& g = *objects[static_cast<std::size_t>((i * 7) % 1000)];
      engine.tweens().move(g, {1, 2, 0}, 100.0).setLoops(-1, true).setEase(px::Ease::InOutBack);
    }
  };
  refill(300);
  engine.step(1.0 / 60);
  for (auto _ : state) engine.step(1.0 / 60);
  state.counters["tweens"] = static_cast<double>(engine.tweens().count());
  state.counters["routines"] = static_cast<double>(engine.scheduler().count());
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
