// Every frame of the game played from its own screens, drawn by the software renderer at 540x960
// as a window would draw it: from the loading screen through the home screen and the level map to
// level 1, levels 1 to 4 won through the pointer with their payouts and the next-level control,
// and a late level. Prints the level-start frames, p50, p99 and the worst frame of each play, the
// peak memory of the process after the four levels, and writes the commands it played to
// `--record DIR` for the process benchmark.
//
//   pellix_frame_bench [--runs N] [--late LEVEL] [--record DIR]
//
// Wall-clock figures: run it on a quiet core (taskset -c N) and compare medians of several runs.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_session.h"
#include "online/online_utility.h"
#include "platform/app.h"
#include "platform/driver.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"
#include "shell/deployment.h"
#include "shell/desktop_services.h"
#include "shell/screens.h"
#include "tests/support/game_dumps.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Frame {
  double ms = 0;
  std::string scene;
  bool levelStart = false;   // builds the game screen, or is its first frame
  bool screenChange = false;
};

struct Play {
  std::string name;
  std::vector<Frame> frames;
  std::vector<std::string> commands;
  bool ok = true;
  std::string error;
};

// The game as main() sets it up for a headless run, but drawn every frame; no HTTP client, so the
// home screen's sign-in fails at once instead of waiting on a network.
class Game {
 public:
  Game(const fs::path& dir, Play& play) : play_(play) {
    px::AppOptions options;
    options.headless = true;
    options.dataDir = dir.string();
    options.seed = 5;
    options.now = px::DateTime::parse("2026-03-10 08:00:00");
    std::string error;
    if (!px::prepareEngine(engine_, options, error)) {
      play_.ok = false;
      play_.error = error;
      return;
    }
    pellix::Deployment::current().load(engine_.dataDir, "");
    pellix::OnlineUtility::mainURL = pellix::Deployment::current().serverUrl;
    pellix::installAccountSide();
    pellix::installDesktopServices(engine_, true);
    pellix::registerScreens(engine_);
    engine_.setRenderer(px::sdl::SdlRenderer::software());
  }

  px::Engine& engine() { return engine_; }

  void start(const std::string& scene) {
    engine_.loadSceneNow(scene);
    lastScene_ = engine_.sceneId();
    pendingLevelStart_ = engine_.sceneName() == "Offline";
  }

  // One command through the automation driver, every frame timed.
  bool run(const std::string& command) {
    play_.commands.push_back(command);
    out_.str("");
    if (!driver_.command(command)) {
      play_.ok = false;
      play_.error = command + ": " + driver_.error();
      return false;
    }
    return true;
  }
  std::string output() const { return out_.str(); }

 private:
  void frame(double dt) {
    const auto t0 = Clock::now();
    engine_.step(dt);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Frame f{ms, engine_.sceneName(), pendingLevelStart_, false};
    pendingLevelStart_ = false;
    if (engine_.sceneId() != lastScene_) {
      lastScene_ = engine_.sceneId();
      f.screenChange = true;
      // The frame that builds the game screen and the next, which starts the level and draws it.
      if (engine_.sceneName() == "Offline") f.levelStart = pendingLevelStart_ = true;
    }
    play_.frames.push_back(f);
  }

  Play& play_;
  px::Engine engine_;
  std::ostringstream out_;
  px::Driver driver_{engine_, out_, [this](double dt) { frame(dt); }};
  std::uint32_t lastScene_ = 0;
  bool pendingLevelStart_ = false;
};

// Every grid word of level `id`, on the screen, then the payout and the next-level control.
bool winLevel(Game& game, int id, bool next) {
  if (!game.run("dump level")) return false;
  const auto level = pellix::testing::parseDump(game.output());
  const auto plan = pellix::testing::planLevel(level);
  if (!plan || pellix::testing::intField(level, "level_id") != id) {
    std::cerr << "not level " << id << " or cannot plan it: " << game.output();
    return false;
  }
  for (const auto& w : plan->words) {
    if (!game.run(w.command) || !game.run("wait 1.2")) return false;
  }
  if (!game.run("wait 8")) return false;   // the win panel and its payout
  // Every hidden cell found: the play is the one meant.
  if (!game.run("dump board")) return false;
  if (game.output().find("\"1\"") != std::string::npos) {
    std::cerr << "level " << id << " not won: " << game.output();
    return false;
  }
  if (!next) return true;
  return game.run("click NextLevel_click") && game.run("wait 5");
}

Play fourLevels(const fs::path& dir) {
  Play play;
  play.name = "levels 1-4";
  Game game(dir, play);
  if (!play.ok) return play;
  game.start(pellix::kFirstScreen);
  const char* road[] = {"wait 4.3", "click Offline_click", "wait 1.3", "click level_click 0", "wait 4"};
  for (const char* c : road) {
    if (!game.run(c)) return play;
  }
  for (int level = 1; level <= 4; ++level) {
    if (!winLevel(game, level, level < 4)) {
      play.ok = false;
      return play;
    }
  }
  return play;
}

Play lateLevel(const fs::path& dir, int level) {
  Play play;
  play.name = "level " + std::to_string(level);
  Game game(dir, play);
  if (!play.ok) return play;
  game.engine().settings().setInt("PriviuseLevel", level);
  game.engine().settings().setInt("MaxLevel", level);
  game.engine().settings().flush();
  game.start("Velora");
  const int button = (level - 1) % 25;
  const std::string road[] = {"wait 1", "click Offline_click", "wait 1.3",
                              "click level_click " + std::to_string(button), "wait 4"};
  for (const auto& c : road) {
    if (!game.run(c)) return play;
  }
  if (!winLevel(game, level, true)) play.ok = false;
  return play;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Figures {
  double levelStart = 0, screenChange = 0, p50 = 0, p99 = 0, worst = 0;
  int over2 = 0, over4 = 0;
  std::size_t frames = 0;
  std::string worstAt;
};

Figures figures(const Play& p) {
  Figures f;
  std::vector<double> all;
  for (std::size_t i = 0; i < p.frames.size(); ++i) {
    const Frame& fr = p.frames[i];
    all.push_back(fr.ms);
    if (fr.levelStart) f.levelStart = std::max(f.levelStart, fr.ms);
    if (fr.screenChange) f.screenChange = std::max(f.screenChange, fr.ms);
    f.over2 += fr.ms > 2;
    f.over4 += fr.ms > 4;
    if (fr.ms > f.worst) {
      f.worst = fr.ms;
      f.worstAt = "frame " + std::to_string(i + 1) + " on " + fr.scene + (fr.levelStart ? " (level start)" : "") +
                  (fr.screenChange ? " (screen change)" : "");
    }
  }
  f.frames = all.size();
  f.p50 = quantile(all, 0.5);
  f.p99 = quantile(all, 0.99);
  return f;
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void writeScript(const fs::path& file, const Play& p) {
  std::ofstream out(file);
  out << "# " << p.name << ", as pellix_frame_bench played it\n";
  for (const auto& c : p.commands) out << c << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int late = 4760;
  fs::path record;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--late" && i + 1 < argc) late = std::atoi(argv[++i]);
    else if (a == "--record" && i + 1 < argc) record = argv[++i];
    else {
      std::cerr << "usage: pellix_frame_bench [--runs N] [--late LEVEL] [--record DIR]\n";
      return 2;
    }
  }
  px::log::setStderr(false);
  const fs::path root = fs::temp_directory_path() / ("pellix_frame_bench_" + std::to_string(::getpid()));
  long peakAfterFour = 0;
  std::vector<Figures> four, lateFigures;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(root);
    Play a = fourLevels(root / "four");
    if (r == 0) peakAfterFour = peakRssKb();
    Play b = lateLevel(root / "late", late);
    for (const Play* p : {&a, &b}) {
      if (!p->ok) {
        std::cerr << p->name << " did not play through: " << p->error << "\n";
        fs::remove_all(root);
        return 1;
      }
    }
    if (r == 0 && !record.empty()) {
      fs::create_directories(record);
      writeScript(record / "four_levels.script", a);
      writeScript(record / "late_level.script", b);
    }
    four.push_back(figures(a));
    lateFigures.push_back(figures(b));
  }
  fs::remove_all(root);

  std::printf("frames of the game drawn by the software renderer at 540x960 (ms; median of %d runs)\n", runs);
  std::printf("%-12s %7s %11s %13s %7s %7s %7s %7s %7s\n", "play", "frames", "level start", "screen change",
              "p50", "p99", "worst", ">2 ms", ">4 ms");
  for (const auto* set : {&four, &lateFigures}) {
    auto med = [&](auto field) {
      std::vector<double> v;
      for (const Figures& f : *set) v.push_back(field(f));
      return median(v);
    };
    std::printf("%-12s %7.0f %11.2f %13.2f %7.3f %7.3f %7.2f %7.0f %7.0f\n",
                set == &four ? "levels 1-4" : ("level " + std::to_string(late)).c_str(),
                med([](const Figures& f) { return static_cast<double>(f.frames); }),
                med([](const Figures& f) { return f.levelStart; }), med([](const Figures& f) { return f.screenChange; }),
                med([](const Figures& f) { return f.p50; }), med([](const Figures& f) { return f.p99; }),
                med([](const Figures& f) { return f.worst; }), med([](const Figures& f) { return double(f.over2); }),
                med([](const Figures& f) { return double(f.over4); }));
  }
  for (int r = 0; r < runs; ++r) {
    std::printf("run %d worst: %.2f ms at %s; %.2f ms at %s\n", r + 1, four[static_cast<std::size_t>(r)].worst,
                four[static_cast<std::size_t>(r)].worstAt.c_str(), lateFigures[static_cast<std::size_t>(r)].worst,
                lateFigures[static_cast<std::size_t>(r)].worstAt.c_str());
  }
  std::printf("peak RSS after the four-level play: %.1f MiB\n", static_cast<double>(peakAfterFour) / 1024.0);
  std::printf("goals: every frame <= 4 ms, p99 <= 2 ms, peak RSS of the four-level play <= 40 MiB\n");
  return 0;
}
