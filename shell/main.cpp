#include <iostream>

#include "account/account_session.h"
#include "online/online_utility.h"
#include "platform/app.h"
#include "platform/http/system_client.h"
#include "platform/log.h"
#include "shell/deployment.h"
#include "shell/desktop_services.h"
#include "shell/screens.h"
#ifdef PELLIX_HAVE_SDL
#include "platform/sdl/window.h"
#endif

int main(int argc, char** argv) {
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
  // Made before the engine so that it outlives every routine still waiting on a reply.
  px::SystemHttpClient http;
  px::Engine engine;
  if (!px::prepareEngine(engine, options, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  pellix::Deployment::current().load(engine.dataDir, options.server);
  pellix::OnlineUtility::mainURL = pellix::Deployment::current().serverUrl;
  engine.setHttp(&http);
  engine.addBackgroundWork(&http);
  pellix::installAccountSide();
  pellix::installDesktopServices(engine, options.headless);
  pellix::registerScreens(engine);
  engine.loadSceneNow(options.scene.empty() ? pellix::kFirstScreen : options.scene);
  auto frame = [&engine](double dt) { engine.step(dt); };
#ifdef PELLIX_HAVE_SDL
  if (!options.headless) return px::sdl::runWindow(engine, options);
  engine.setRenderer(px::sdl::makeHeadlessRenderer());
#else
  if (!options.headless) px::log::line("No window backend in this build; running headless");
#endif
  return px::runHeadless(engine, options, frame);
}
