#include <iostream>

#include "account/account_session.h"
#include "account/exchange.h"
#include "online/online_utility.h"
#include "platform/app.h"
#include "platform/http/system_client.h"
#include "platform/log.h"
#include "platform/signals.h"
#include "puzzle/db.h"
#include "kit/deployment.h"
#include "app/desktop_services.h"
#include "app/screens.h"
#ifdef PELLIX_HAVE_SDL
#include "platform/sdl/window.h"
#endif

int main(int argc, char** argv) {
  // Before any thread starts: SIGTERM and SIGINT end the loops as closing the window does.
  px::signals::install();
  px::AppOptions options;
  std::string error;
  if (!px::parseAppOptions(argc, argv, options, error)) {
    std::cerr << error << "\n" << px::appUsage();
    return 2;
  }
  if (options.help) {
    std::cout << px::appUsage();
    return 0;
  }
#ifdef PELLIX_HAVE_SDL
  if (!options.headless) px::sdl::prepareWindowEnvironment();
#endif
  // Neither a player at a window nor a script needs the debug lines on the terminal: they go to the
  // log file in the data folder, and --verbose shows them here too. A headless run prints its dumps
  // on standard output and its problems (a failing command, a script it cannot read) on standard
  // error.
#ifndef __EMSCRIPTEN__
  // A page's log goes to the browser's console, where nobody but a developer looks.
  if (!options.verbose) px::log::setStderr(false);
#endif
  // Made before the engine so that it outlives every routine still waiting on a reply.
  px::SystemHttpClient http;
  px::Engine engine;
  if (!px::prepareEngine(engine, options, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  pellix::Deployment::current().load(engine.dataDir, options.server, options.serverCa);
  pellix::OnlineUtility::of(engine).mainURL = pellix::Deployment::current().serverUrl;
#ifndef __EMSCRIPTEN__
  // A page's fetch checks certificates against the browser's own authorities.
  if (!pellix::Deployment::current().serverCa.empty()) http.setCaFile(pellix::Deployment::current().serverCa);
#else
  // The page fetches the daily set apart from the levels, when the daily puzzle is first opened.
  pellix::db::dailySetFile = "db_daily.db";
#endif
  // Match requests carry the device's credential from the first screen on.
  pellix::account::deviceId(engine);
  engine.setHttp(&http);
  engine.addBackgroundWork(&http);
  pellix::installAccountSide();
  pellix::installDesktopServices(engine, options.headless);
  pellix::registerScreens(engine);
  engine.loadSceneNow(options.scene.empty() ? pellix::kFirstScreen : options.scene);
  const int code = [&] {
    auto frame = [&engine](double dt) { engine.step(dt); };
#ifdef PELLIX_HAVE_SDL
    if (!options.headless) return px::sdl::runWindow(engine, options);
    engine.setRenderer(px::sdl::makeHeadlessRenderer());
#else
    if (!options.headless) px::log::line("No window backend in this build; running headless");
#endif
    return px::runHeadless(engine, options, frame);
  }();
  if (const int sig = px::signals::received()) px::log::line("Stopped by signal " + std::to_string(sig));
  // Every frame writes what changed; a change made between frames is written here.
  engine.settings().flush();
  return px::signals::exitStatus(code);
}
