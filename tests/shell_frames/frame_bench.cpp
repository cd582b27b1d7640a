// Every frame of the game played from its own screens, drawn by the software renderer at 540x960
// as a window draws it: from the loading screen through the home screen and the level map to
// level 1, levels 1 to 4 won through the pointer with their payouts and the next-level control,
// and a late level. Prints, per play, the level-start frames, the screen changes, p50, p99 and
// the worst frame, the peak memory of the process after the four levels, and writes the commands
// it played to `--record DIR` for the process benchmark, with the settings it ended with.
//
//   pellix_frame_bench [--runs N] [--late LEVEL] [--record DIR] [--slow MS] [--window WxH [--renderer PATH]]
//
// --slow lists every frame over MS with where its time went. --window plays in a real window of
// that size on $DISPLAY (scripts/bench starts Xvfb), drawn and shown as the game's window is,
// by the path --renderer forces (auto, software, gpu).
//
// The plays run on an installed game, whose data folder holds what the game's first start leaves
// there (the level database copied by the first level played, the device's identifier made by the
// first visit of the home screen), with no progress yet; a fresh install's road to its first level
// is played and its level start reported on its own. A process's first frame is its start-up (pellix_process_bench times
// it), so the figures are of the frames after it. The game's loop leaves the rest of each 60 Hz
// frame to other threads; the plays do the same while pictures are being decoded ahead, and run
// frames back to back otherwise. Wall-clock figures: compare medians of several runs on a quiet
// machine (or pinned with taskset to a few cores).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"
#include <SDL.h>
#include "puzzle/db.h"
#include "tests/shell_frames/headless_game.h"
#include "tests/support/game_dumps.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Frame {
  double ms = 0;
  std::string scene;
  bool levelStart = false;   // builds the game screen, or is its first frame
  bool screenChange = false;
  // Where the time went, for --slow: drawing, reading a new screen's pictures ahead, and what the
  // renderer made.
  double renderMs = 0, builtMs = 0, takeMs = 0, makeMs = 0, textMs = 0, executeMs = 0, evictMs = 0;
  double presentMs = 0;   // handing the frame to the window system: in a window, mostly waiting for it
  double cpuMs = 0;   // of this thread: far below ms when the frame waited for a core
  long waits = 0, preempted = 0;   // the thread's voluntary and involuntary context switches
  std::size_t command = 0;         // the command whose frame it is, 1 first
  std::uint64_t textures = 0, uploaded = 0, texts = 0, takes = 0;
};

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The software renderer, timed.
class TimedRenderer : public px::Renderer {
 public:
  explicit TimedRenderer(std::unique_ptr<px::sdl::SdlRenderer> r) : r_(std::move(r)) {}
  void render(px::Engine& e) override { time(renderMs, [&] { r_->render(e); }); }
  void screenBuilt(px::Engine& e) override { time(builtMs, [&] { r_->screenBuilt(e); }); }
  bool screenshot(const std::filesystem::path& f, std::string* error) override { return r_->screenshot(f, error); }
  px::sdl::SdlRenderer& inner() { return *r_; }
  double renderMs = 0, builtMs = 0;

 private:
  template <class F>
  static void time(double& into, F f) {
    const auto t0 = Clock::now();
    f();
    into += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  std::unique_ptr<px::sdl::SdlRenderer> r_;
};

struct Play {
  std::string name;
  std::vector<Frame> frames;
  std::vector<std::string> commands;
  std::string state;   // the settings at the end
  bool ok = true;
  std::string error;
};

// The game as main() sets it up for a headless run, but drawn every frame; no HTTP client, so the
// home screen's sign-in fails at once instead of waiting on a network.
struct WindowMode {
  int w = 0, h = 0;   // 0: off-screen
  px::sdl::DrawPath path = px::sdl::DrawPath::Auto;
};
WindowMode g_window;

class Game {
 public:
  Game(const fs::path& dir, Play& play, bool installed) : play_(play) {
    std::string error;
    if (!pellix::testing::prepareHeadlessGame(engine_, dir, error)) {
      play_.ok = false;
      play_.error = error;
      return;
    }
    std::unique_ptr<px::sdl::SdlRenderer> drawing;
    if (g_window.w > 0) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        window_ = SDL_CreateWindow("Pellix", 0, 0, g_window.w, g_window.h, 0);
      if (window_) drawing = px::sdl::SdlRenderer::forWindow(window_, g_window.path);
      if (!drawing) {
        play_.ok = false;
        play_.error = std::string("no window: ") + SDL_GetError();
        return;
      }
    } else {
      drawing = px::sdl::SdlRenderer::software();
    }
    auto renderer = std::make_unique<TimedRenderer>(std::move(drawing));
    renderer_ = renderer.get();
    engine_.setRenderer(std::move(renderer));
    // What a game's first start leaves in its data folder: the level database, the device's id.
    if (installed && (pellix::db(engine_.dataDir).DatabaseHandler(pellix::db::kName).empty() ||
                      px::deviceIdentifier(engine_.dataDir).empty())) {
      play_.ok = false;
      play_.error = "the game could not be installed";
    }
  }

  ~Game() {
    engine_.setRenderer(nullptr);
    if (window_) {
      SDL_DestroyWindow(window_);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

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
    // The window's events, as the game's loop takes them, outside the frame's time.
    if (window_) SDL_PumpEvents();
    const px::sdl::SdlRenderer::Stats before = renderer_->inner().stats();
    renderer_->renderMs = renderer_->builtMs = 0;
    const double cpu0 = threadCpuMs();
    rusage u0{};
    getrusage(RUSAGE_THREAD, &u0);
    const auto t0 = Clock::now();
    engine_.step(dt);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpu = threadCpuMs() - cpu0;
    rusage u1{};
    getrusage(RUSAGE_THREAD, &u1);
    if (renderer_->inner().decoding()) std::this_thread::sleep_until(t0 + std::chrono::microseconds(16667));
    Frame f{ms, engine_.sceneName(), pendingLevelStart_, false};
    const px::sdl::SdlRenderer::Stats& after = renderer_->inner().stats();
    f.cpuMs = cpu;
    f.command = play_.commands.size();
    f.waits = u1.ru_nvcsw - u0.ru_nvcsw;
    f.preempted = u1.ru_nivcsw - u0.ru_nivcsw;
    f.renderMs = renderer_->renderMs;
    f.builtMs = renderer_->builtMs;
    f.takeMs = after.takeMs - before.takeMs;
    f.makeMs = after.makeMs - before.makeMs;
    f.textMs = after.textMs - before.textMs;
    f.executeMs = after.executeMs - before.executeMs;
    f.evictMs = after.evictMs - before.evictMs;
    f.presentMs = after.presentMs - before.presentMs;
    f.textures = after.textures - before.textures;
    f.uploaded = after.uploaded - before.uploaded;
    f.texts = after.texts - before.texts;
    f.takes = after.pictureTakes - before.pictureTakes;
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
  SDL_Window* window_ = nullptr;
  px::Engine engine_;
  TimedRenderer* renderer_ = nullptr;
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

// From the start of the app through the home screen and the level map to level 1's first frames.
bool roadToLevelOne(Game& game) {
  game.start(pellix::kFirstScreen);
  for (const char* c : {"wait 4.3", "click Offline_click", "wait 1.3", "click level_click 0", "wait 4"}) {
    if (!game.run(c)) return false;
  }
  return true;
}

Play fourLevels(const fs::path& dir) {
  Play play;
  play.name = "levels 1-4";
  Game game(dir, play, true);
  if (!play.ok || !roadToLevelOne(game)) return play;
  for (int level = 1; level <= 4; ++level) {
    if (!winLevel(game, level, level < 4)) {
      play.ok = false;
      return play;
    }
  }
  if (game.run("dump settings")) play.state = game.output();
  return play;
}

Play lateLevel(const fs::path& dir, int level) {
  Play play;
  play.name = "level " + std::to_string(level);
  Game game(dir, play, true);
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

// The first level start of a fresh install, which copies the level database.
Play freshInstall(const fs::path& dir) {
  Play play;
  play.name = "fresh install";
  Game game(dir, play, false);
  if (play.ok) roadToLevelOne(game);
  return play;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Figures {
  double first = 0, levelStart = 0, screenChange = 0, p50 = 0, p99 = 0, worst = 0;
  double over2 = 0, over4 = 0, frames = 0;
  std::string worstAt;
  // The same without the present (the game's own work) and of the present alone.
  double gameP99 = 0, gameWorst = 0, presentP99 = 0, presentWorst = 0, gameOver4 = 0;
};

// Every frame after the process's first, which is its start-up.
Figures figures(const Play& p) {
  Figures f;
  std::vector<double> all, game, present;
  if (!p.frames.empty()) f.first = p.frames.front().ms;
  for (std::size_t i = 1; i < p.frames.size(); ++i) {
    const Frame& fr = p.frames[i];
    all.push_back(fr.ms);
    game.push_back(fr.ms - fr.presentMs);
    present.push_back(fr.presentMs);
    f.gameWorst = std::max(f.gameWorst, fr.ms - fr.presentMs);
    f.presentWorst = std::max(f.presentWorst, fr.presentMs);
    f.gameOver4 += fr.ms - fr.presentMs > 4;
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
  f.frames = static_cast<double>(all.size());
  f.p50 = quantile(all, 0.5);
  f.p99 = quantile(all, 0.99);
  f.gameP99 = quantile(game, 0.99);
  f.presentP99 = quantile(present, 0.99);
  return f;
}

// Every frame of the play over `ms`, with where its time went.
void printSlow(const Play& p, double ms) {
  for (std::size_t i = 1; i < p.frames.size(); ++i) {
    const Frame& f = p.frames[i];
    if (f.ms <= ms) continue;
    std::printf("  %s frame %zu (%s) on %s%s%s: %.2f ms (cpu %.2f, %ld waits, %ld preemptions); drawing %.2f (pictures taken %llu in %.2f, %llu "
                "textures of %.0f kpx made in %.2f, %llu texts in %.2f, steps drawn in %.2f, unused dropped in %.2f, "
                "presented in %.2f), screen read ahead %.2f, other %.2f\n",
                p.name.c_str(), i + 1, f.command ? p.commands[f.command - 1].c_str() : "", f.scene.c_str(), f.levelStart ? " (level start)" : "",
                f.screenChange ? " (screen change)" : "", f.ms, f.cpuMs, f.waits, f.preempted, f.renderMs, static_cast<unsigned long long>(f.takes),
                f.takeMs, static_cast<unsigned long long>(f.textures), static_cast<double>(f.uploaded) / 1000.0, f.makeMs,
                static_cast<unsigned long long>(f.texts), f.textMs, f.executeMs, f.evictMs, f.presentMs, f.builtMs,
                f.ms - f.renderMs - f.builtMs);
  }
}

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

template <class Field>
double median(const std::vector<Figures>& runs, Field field) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(field(f));
  return quantile(v, 0.5);
}

void printRow(const std::string& name, const std::vector<Figures>& runs) {
  std::printf("%-13s %6.0f %9.2f %11.2f %13.2f %7.3f %7.3f %7.2f %6.0f %6.0f\n", name.c_str(),
              median(runs, [](const Figures& f) { return f.frames; }),
              median(runs, [](const Figures& f) { return f.first; }),
              median(runs, [](const Figures& f) { return f.levelStart; }),
              median(runs, [](const Figures& f) { return f.screenChange; }),
              median(runs, [](const Figures& f) { return f.p50; }), median(runs, [](const Figures& f) { return f.p99; }),
              median(runs, [](const Figures& f) { return f.worst; }),
              median(runs, [](const Figures& f) { return f.over2; }),
              median(runs, [](const Figures& f) { return f.over4; }));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int late = 4760;
  fs::path record;
  double slow = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--late" && i + 1 < argc) late = std::atoi(argv[++i]);
    else if (a == "--record" && i + 1 < argc) record = argv[++i];
    else if (a == "--slow" && i + 1 < argc) slow = std::atof(argv[++i]);
    else if (a == "--window" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &g_window.w, &g_window.h) == 2) ++i;
    else if (a == "--renderer" && i + 1 < argc && px::sdl::parseDrawPath(argv[i + 1])) g_window.path = *px::sdl::parseDrawPath(argv[++i]);
    else {
      std::cerr << "usage: pellix_frame_bench [--runs N] [--late LEVEL] [--record DIR] [--slow MS] [--window WxH [--renderer auto|software|gpu]]\n";
      return 2;
    }
  }
  px::log::setStderr(false);
  const fs::path root = fs::temp_directory_path() / ("pellix_frame_bench_" + std::to_string(::getpid()));
  long peakAfterFour = 0;
  std::vector<Figures> four, lateRuns;
  std::vector<double> freshStarts;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(root);
    Play a = fourLevels(root / "four");
    if (r == 0) peakAfterFour = peakRssKb();
    Play b = lateLevel(root / "late", late);
    Play c = freshInstall(root / "fresh");
    for (const Play* p : {&a, &b, &c}) {
      if (!p->ok) {
        std::cerr << p->name << " did not play through: " << p->error << "\n";
        fs::remove_all(root);
        return 1;
      }
    }
    if (r == 0 && !record.empty()) {
      fs::create_directories(record);
      writeScript(record / "four_levels.script", a);
      std::ofstream(record / "four_levels.state") << a.state;
      writeScript(record / "late_level.script", b);
    }
    if (slow > 0) {
      std::printf("run %d, frames over %.1f ms:\n", r + 1, slow);
      for (const Play* p : {&a, &b, &c}) printSlow(*p, slow);
    }
    four.push_back(figures(a));
    lateRuns.push_back(figures(b));
    freshStarts.push_back(figures(c).levelStart);
  }
  fs::remove_all(root);

  if (g_window.w > 0)
    std::printf("frames of the game in a %dx%d window on %s (--renderer %s), ms, median of %d runs\n", g_window.w,
                g_window.h, std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?",
                g_window.path == px::sdl::DrawPath::Gpu ? "gpu" : g_window.path == px::sdl::DrawPath::Software ? "software" : "auto", runs);
  else
    std::printf("frames of the game drawn by the software renderer at 540x960, ms, median of %d runs\n", runs);
  std::printf("(every frame after the process's first; \"first\" is that start-up frame)\n");
  std::printf("%-13s %6s %9s %11s %13s %7s %7s %7s %6s %6s\n", "play", "frames", "first", "level start",
              "screen change", "p50", "p99", "worst", ">2ms", ">4ms");
  printRow("levels 1-4", four);
  printRow("level " + std::to_string(late), lateRuns);
  if (g_window.w > 0) {
    std::printf("split: the game's own work (the frame without its present) and the present (mostly waiting for X)\n");
    for (const auto* runsOf : {&four, &lateRuns}) {
      std::printf("%-13s game p99 %.3f worst %.2f (>4ms %.0f); present p99 %.3f worst %.2f\n",
                  runsOf == &four ? "levels 1-4" : ("level " + std::to_string(late)).c_str(),
                  median(*runsOf, [](const Figures& f) { return f.gameP99; }),
                  median(*runsOf, [](const Figures& f) { return f.gameWorst; }),
                  median(*runsOf, [](const Figures& f) { return f.gameOver4; }),
                  median(*runsOf, [](const Figures& f) { return f.presentP99; }),
                  median(*runsOf, [](const Figures& f) { return f.presentWorst; }));
    }
  }
  for (int r = 0; r < runs; ++r) {
    const auto i = static_cast<std::size_t>(r);
    std::printf("run %d worst: %.2f ms at %s; %.2f ms at %s\n", r + 1, four[i].worst, four[i].worstAt.c_str(),
                lateRuns[i].worst, lateRuns[i].worstAt.c_str());
  }
  std::printf("first level start of a fresh install (copies the level database): %.2f ms\n",
              quantile(freshStarts, 0.5));
  std::printf("peak RSS after the four-level play: %.1f MiB\n", static_cast<double>(peakAfterFour) / 1024.0);
  std::printf("goals: every frame <= 4 ms, p99 <= 2 ms, peak RSS of the four-level play <= 40 MiB\n");
  return 0;
}
