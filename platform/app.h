#pragma once
// Start-up of the game process: options, data folder, settings, log, clock, and the run loop
// (headless with the automation driver, or a window when the platform provides one).
#include <functional>
#include <optional>
#include <string>

#include "platform/engine.h"

namespace px {

struct AppOptions {
  bool headless = false;
  std::string script;            // "-" reads commands from standard input
  std::string dataDir;
  std::optional<std::uint64_t> seed;
  std::optional<DateTime> now;
  bool realtime = false;
  std::string scene;             // start screen; "" for the first screen of the build
  std::string server;            // server base URL; "" keeps the stored or built-in one
  std::string serverCa;          // the server certificate's CA (PEM file); "" keeps the stored or system one
  bool help = false;
  bool verbose = false;          // the debug log on the terminal as well, not only in the log file
  std::string renderer = "auto";   // how a window is drawn: auto, software or gpu
};

// Parses argv; false with a message on a bad option.
bool parseAppOptions(int argc, char** argv, AppOptions& out, std::string& error);
std::string appUsage();

// Sets up the engine from the options: data folder, log file, settings, seed, start time.
// Returns false with a message when the data folder cannot be used.
bool prepareEngine(Engine& engine, const AppOptions& options, std::string& error);

// Runs the automation driver against the engine; frame(dt) steps the app one frame.
int runHeadless(Engine& engine, const AppOptions& options, const std::function<void(double)>& frame);

}  // namespace px
