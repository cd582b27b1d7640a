// The game as a whole process: how soon the home screen's first frame is drawn after the process
// starts, how long an exit takes, a `wait 0` script from start to end, and the time and peak
// memory of a recorded play (pellix_frame_bench --record writes one). The recorded play is drawn
// in that benchmark and replayed here headless, where nothing is drawn: both must end with the
// same settings, as the game's logic never depends on drawing.
//
//   pellix_process_bench [--game PATH] [--runs N] [--play SCRIPT] [--display :N [--before PATH] [--window-play]]
//
// With --display the game also runs in real windows of 540x960 and 810x1440 on that X display
// (scripts/bench starts Xvfb): the home screen's first frame, the exit, the CPU the home screen
// takes over 10 s left alone, and how soon SIGTERM ends it; with --window-play also the peak RSS
// of the recorded play in the window (played at the wall clock's pace: slow). --before gives an
// earlier build of the game, measured the same way in the same run, run for run beside this one.
//
// The first frame is measured in a window on SDL's dummy video driver, which draws every frame
// with the software renderer as a desktop without a graphics card would; sound goes to SDL's
// dummy audio driver. Medians of N runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  Clock::time_point started;
};

// argv[0] with its standard input and output on pipes, standard error to /dev/null, and the
// extra environment variables set.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child c;
  c.started = Clock::now();
  if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(toChild[0]);
  close(fromChild[1]);
  c.in = toChild[1];
  c.out = fromChild[0];
  return c;
}

// Everything the child writes until it closes its output.
std::string readAll(Child& c) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Reads until a newline arrives (true) or the output ends.
bool readLine(Child& c) {
  char ch;
  while (read(c.out, &ch, 1) == 1) {
    if (ch == '\n') return true;
  }
  return false;
}

struct Ended {
  int status = -1;
  rusage usage{};
};

Ended reap(Child& c) {
  if (c.in >= 0) close(c.in);
  c.in = -1;
  Ended e;
  wait4(c.pid, &e.status, 0, &e.usage);
  if (c.out >= 0) close(c.out);
  return e;
}

bool writeAll(int fd, const std::string& s) { return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size()); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double cpuMs(const rusage& u) {
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

// CPU time of a running process so far (all its threads), from /proc.
double processCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f;
  std::string cur;
  for (char ch : text.substr(close + 2)) {
    if (ch == ' ') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (f.size() < 13) return 0;
  // utime and stime, fields 14 and 15 of the whole line.
  return (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A data folder whose window opens at w x h in the display's corner.
std::string windowData(const fs::path& dir, int w, int h) {
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << "{\"WindowPlace\":\"0,0," << w << "," << h << "\"}";
  return dir.string();
}

struct WindowFigures {
  std::vector<double> first, exit, idleCpu, termMs, peakMiB;
};

// One round in a real window: first frame and exit, the idle home screen, and the play.
bool windowRound(const std::string& game, const fs::path& dir, int w, int h, const std::vector<std::string>& env,
                 bool idle, const std::string& play, WindowFigures& out) {
  Child c = spawn({game, "--scene", "Velora", "--script", "-", "--data-dir", windowData(dir / "first", w, h)}, env);
  if (c.pid < 0 || !writeAll(c.in, "wait 0.0167\ndump scene\n") || !readLine(c)) return false;
  out.first.push_back(msSince(c.started));
  const auto closing = Clock::now();
  if (!WIFEXITED(reap(c).status)) return false;
  out.exit.push_back(msSince(closing));
  if (idle) {
    // The free-running game, past its loading screen, left alone on the home screen.
    Child g = spawn({game, "--data-dir", windowData(dir / "idle", w, h), "--server", "http://127.0.0.1:9/"}, env);
    if (g.pid < 0) return false;
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double cpu0 = processCpuMs(g.pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = processCpuMs(g.pid) - cpu0;
    out.idleCpu.push_back(cpu / msSince(t0) * 100.0);
    const auto term = Clock::now();
    kill(g.pid, SIGTERM);
    reap(g);
    out.termMs.push_back(msSince(term));
  }
  if (!play.empty()) {
    Child p = spawn({game, "--script", play, "--data-dir", windowData(dir / "play", w, h), "--seed", "5", "--now",
                     "2026-03-10 08:00:00", "--server", "http://127.0.0.1:9/"},
                    env);
    readAll(p);
    const Ended e = reap(p);
    if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) return false;
    out.peakMiB.push_back(static_cast<double>(e.usage.ru_maxrss) / 1024.0);
  }
  return true;
}

std::string spread(const std::vector<double>& v, const char* format) {
  if (v.empty()) return "-";
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  char buf[96];
  char fmt[64];
  std::snprintf(fmt, sizeof fmt, "%s (%s-%s)", format, format, format);
  std::snprintf(buf, sizeof buf, fmt, median(s), s.front(), s.back());
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string game = PELLIX_BIN;
  int runs = 15;
  std::string play, display, before;
  bool windowPlay = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--game" && i + 1 < argc) game = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--play" && i + 1 < argc) play = argv[++i];
    else if (a == "--display" && i + 1 < argc) display = argv[++i];
    else if (a == "--before" && i + 1 < argc) before = argv[++i];
    else if (a == "--window-play") windowPlay = true;
    else {
      std::fprintf(stderr, "usage: pellix_process_bench [--game PATH] [--runs N] [--play SCRIPT] [--display :N [--before PATH] [--window-play]]\n");
      return 2;
    }
  }
  const fs::path root = fs::temp_directory_path() / ("pellix_process_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string waitZero = (root / "wait0.script").string();
  if (FILE* f = std::fopen(waitZero.c_str(), "w")) {
    std::fputs("wait 0\n", f);
    std::fclose(f);
  }
  const std::vector<std::string> quiet = {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=dummy"};

  std::vector<double> whole, wholeCpu, firstFrame, windowExit, headlessFirst, headlessExit;
  for (int r = 0; r < runs; ++r) {
    const std::string data = (root / ("run" + std::to_string(r))).string();
    // A whole headless process on an empty script.
    Child w = spawn({game, "--headless", "--script", waitZero, "--data-dir", data + "_w0"}, quiet);
    const Ended we = reap(w);
    whole.push_back(msSince(w.started));
    wholeCpu.push_back(cpuMs(we.usage));
    if (!WIFEXITED(we.status) || WEXITSTATUS(we.status) != 0) {
      std::fprintf(stderr, "the game failed on a wait 0 script\n");
      return 1;
    }
    // The home screen's first frame in a window, then the exit once the commands end.
    for (const bool headless : {false, true}) {
      std::vector<std::string> args = {game, "--scene", "Velora", "--script", "-", "--data-dir",
                                       data + (headless ? "_h" : "_win")};
      if (headless) args.insert(args.begin() + 1, "--headless");
      Child c = spawn(args, quiet);
      if (c.pid < 0 || !writeAll(c.in, "wait 0.0167\ndump scene\n") || !readLine(c)) {
        std::fprintf(stderr, "the game did not answer after its first frame\n");
        return 1;
      }
      const double first = msSince(c.started);
      const auto closing = Clock::now();
      const Ended e = reap(c);
      (headless ? headlessFirst : firstFrame).push_back(first);
      (headless ? headlessExit : windowExit).push_back(msSince(closing));
      if (!WIFEXITED(e.status)) return 1;
    }
  }

  std::printf("the game as a whole process (ms; median of %d runs)\n", runs);
  std::printf("  home screen's first frame after the process starts (window, software renderer): %7.2f\n",
              median(firstFrame));
  std::printf("  exit after the last command (window):                                           %7.2f\n",
              median(windowExit));
  std::printf("  home screen's first frame, headless:                                            %7.2f\n",
              median(headlessFirst));
  std::printf("  exit after the last command (headless):                                         %7.2f\n",
              median(headlessExit));
  std::printf("  --headless with a wait 0 script, whole process:                                 %7.2f (cpu %.2f)\n",
              median(whole), median(wholeCpu));
  if (!play.empty()) {
    std::vector<double> wall, cpu;
    long peak = 0;
    fs::path stateFile = play;
    stateFile.replace_extension(".state");
    std::string drawnState;
    if (FILE* f = std::fopen(stateFile.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) drawnState.append(buf, n);
      std::fclose(f);
    }
    bool same = !drawnState.empty();
    for (int r = 0; r < std::min(runs, 3); ++r) {
      // The options the frame benchmark plays with; a server nobody answers on.
      Child c = spawn({game, "--headless", "--script", play, "--data-dir", (root / ("play" + std::to_string(r))).string(),
                       "--seed", "5", "--now", "2026-03-10 08:00:00", "--server", "http://127.0.0.1:9/"},
                      quiet);
      const std::string out = readAll(c);
      const Ended e = reap(c);
      same = same && lastLine(out) == lastLine(drawnState);
      wall.push_back(msSince(c.started));
      cpu.push_back(cpuMs(e.usage));
      peak = std::max(peak, e.usage.ru_maxrss);
      if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) {
        std::fprintf(stderr, "the game failed on %s\n", play.c_str());
        return 1;
      }
    }
    std::printf("  %s headless: %.0f ms (cpu %.0f ms), peak RSS %.1f MiB\n", fs::path(play).filename().c_str(),
                median(wall), median(cpu), static_cast<double>(peak) / 1024.0);
    std::printf("  ends with the settings of the drawn play: %s\n",
                drawnState.empty() ? "(no state recorded)" : same ? "yes" : "NO");
    if (!drawnState.empty() && !same) return 1;
  }
  if (!display.empty()) {
    const std::vector<std::string> x11 = {"SDL_AUDIODRIVER=dummy", "DISPLAY=" + display};
    struct Build {
      std::string name, path;
    };
    std::vector<Build> builds;
    if (!before.empty()) builds.push_back({"before", before});
    builds.push_back({before.empty() ? "this build" : "after", game});
    const int windowRuns = std::max(1, runs / 3);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{540, 960}, {810, 1440}}) {
      std::vector<WindowFigures> figs(builds.size());
      for (int r = 0; r < windowRuns; ++r) {
        // Run for run, one build after the other, so that both meet the same load.
        for (std::size_t b = 0; b < builds.size(); ++b) {
          const fs::path dir = root / ("x" + std::to_string(w) + "_" + std::to_string(b) + "_" + std::to_string(r));
          if (!windowRound(builds[b].path, dir, w, h, x11, r == 0, r == 0 && windowPlay ? play : "", figs[b])) {
            std::fprintf(stderr, "%s did not run in a %dx%d window on %s\n", builds[b].name.c_str(), w, h,
                         display.c_str());
            return 1;
          }
        }
      }
      std::printf("in a %dx%d window on X display %s (median (least-most) of %d runs; idle and play once)\n", w, h,
                  display.c_str(), windowRuns);
      for (std::size_t b = 0; b < builds.size(); ++b) {
        const WindowFigures& f = figs[b];
        std::printf("  %-10s first frame %s ms, exit %s ms, idle home screen %s %% of a core, SIGTERM to exit %s ms%s%s\n",
                    builds[b].name.c_str(), spread(f.first, "%.1f").c_str(), spread(f.exit, "%.1f").c_str(),
                    spread(f.idleCpu, "%.2f").c_str(), spread(f.termMs, "%.0f").c_str(),
                    f.peakMiB.empty() ? "" : ", peak RSS of the play ", f.peakMiB.empty() ? "" : spread(f.peakMiB, "%.1f MiB").c_str());
      }
    }
  }
  std::printf("goals: first frame <= 30 ms, exit <= 10 ms, wait 0 script <= 25 ms; in a window also idle <= 1 %% of a core\n");
  fs::remove_all(root);
  return 0;
}
