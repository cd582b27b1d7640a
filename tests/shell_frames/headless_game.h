// The game as main() sets up a headless run, with a fixed seed and clock so that a play repeats,
// and no HTTP client, so the home screen's sign-in fails at once instead of waiting on a network.
#pragma once

#include <filesystem>
#include <string>

#include "account/account_session.h"
#include "app/desktop_services.h"
#include "app/screens.h"
#include "kit/deployment.h"
#include "online/online_utility.h"
#include "platform/app.h"
#include "platform/datetime.h"

namespace pellix::testing {

inline bool prepareHeadlessGame(px::Engine& engine, const std::filesystem::path& dir, std::string& error) {
  px::AppOptions options;
  options.headless = true;
  options.dataDir = dir.string();
  options.seed = 5;
  options.now = px::DateTime::parse("2026-03-10 08:00:00");
  if (!px::prepareEngine(engine, options, error)) return false;
  Deployment::current().load(engine.dataDir, "");
  OnlineUtility::of(engine).mainURL = Deployment::current().serverUrl;
  installAccountSide();
  installDesktopServices(engine, true);
  registerScreens(engine);
  return true;
}

}  // namespace pellix::testing
