#include "platform/app.h"

#include <chrono>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/driver.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/package.h"

namespace px {

std::string appUsage() {
  return "usage: pellix [options]\n"
         "  --headless            run without a window (drawn only for a screenshot, sound recorded)\n"
         "  --script FILE         run the commands in FILE (- for standard input) and exit\n"
         "  --data-dir DIR        folder for settings, the level database copy and the log\n"
         "  --seed N              seed of the random numbers\n"
         "  --now \"YYYY-MM-DD HH:MM:SS\"  local time at start; it then moves with game time\n"
         "  --realtime            pace game time to the wall clock (needed with a real server)\n"
         "  --scene NAME          start on that screen instead of the loading screen\n"
         "  --server URL          game server base URL (https unless it is on this machine)\n"
         "  --server-ca FILE      certificate authority (PEM) that the server's certificate is checked against\n"
         "  --verbose             the debug log on the terminal too (otherwise it is only in the log file)\n"
         "  --renderer auto|software|gpu  how the window is drawn (auto: the graphics card only where\n"
         "                        there is one and it is faster; the choice is in the log)\n"
         "  --help                this text\n"
         "script commands: wait SECONDS | pace SEED MIN MAX | pace even | click HANDLER [N] | trace I J K ... |\n"
         "  drag X1 Y1 X2 Y2 | type TEXT | key backspace|enter|escape|tab|shift+tab|space |\n"
         "  dump settings|scene|board|level|sounds|buttons|letters|texts | screenshot FILE\n"
         "  (game time moves only in commands; dump buttons lists the handlers that click takes)\n";
}

bool parseAppOptions(int argc, char** argv, AppOptions& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& dst) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      dst = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") out.headless = true;
    else if (a == "--realtime") out.realtime = true;
    else if (a == "--verbose") out.verbose = true;
    else if (a == "--help" || a == "-h") out.help = true;
    else if (a == "--script") { if (!value(out.script)) return false; }
    else if (a == "--data-dir") { if (!value(out.dataDir)) return false; }
    else if (a == "--scene") { if (!value(out.scene)) return false; }
    else if (a == "--server") { if (!value(out.server)) return false; }
    else if (a == "--server-ca") { if (!value(out.serverCa)) return false; }
    else if (a == "--renderer") {
      if (!value(out.renderer)) return false;
      if (out.renderer != "auto" && out.renderer != "software" && out.renderer != "gpu") {
        error = "--renderer needs auto, software or gpu";
        return false;
      }
    }
    else if (a == "--seed") {
      if (!value(v)) return false;
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0') {
        error = "--seed needs a whole number";
        return false;
      }
      out.seed = n;
    } else if (a == "--now") {
      if (!value(v)) return false;
      out.now = DateTime::parse(v);
      if (!out.now) {
        error = "--now needs \"YYYY-MM-DD HH:MM:SS\"";
        return false;
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

bool prepareEngine(Engine& engine, const AppOptions& options, std::string& error) {
#if defined(__GLIBC__)
  // Pictures and frames are large blocks that come and go with screens. Left to itself glibc
  // raises its mapping threshold past the first one freed and keeps the later ones in the heap,
  // where a freed one is seldom returned; mapped and unmapped whole, they always are.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  std::filesystem::path dir = options.dataDir.empty() ? defaultDataDir() : std::filesystem::path(options.dataDir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir)) {
    error = "cannot use data folder " + dir.string();
    return false;
  }
  engine.dataDir = dir;
#ifndef __EMSCRIPTEN__
  // The page logs to its console: a file in its data folder would be stored again with every save.
  log::openFile(dir / "pellix.log");
#endif
  log::line("Package folder: " + packageDir().string());
  engine.settings().load(dir / "settings.json");
  if (options.seed) engine.random().setSeed(*options.seed);
  if (options.now) engine.setStartDateTime(*options.now);
  return true;
}

int runHeadless(Engine& engine, const AppOptions& options, const std::function<void(double)>& frame) {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  auto paced = [&](double dt) {
    frame(dt);
    if (options.realtime) {
      next += std::chrono::microseconds(static_cast<long long>(dt * 1e6));
      std::this_thread::sleep_until(next);
    }
  };
  Driver driver(engine, std::cout, paced);
  if (options.script.empty()) {
    std::cerr << "--headless needs --script FILE\n";
    return 2;
  }
  return runScript(driver, options.script);
}

}  // namespace px
