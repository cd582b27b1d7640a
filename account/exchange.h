#pragma once
// One exchange with the game server, awaited inside a routine of the screen that sends it.
#include <string>

#include "platform/engine.h"
#include "platform/http.h"
#include "platform/routine.h"

namespace pellix::account {

// Sends a GET through the engine's HTTP client. Without a client (a build or test without
// network) the result is a failure at once, so callers take their failure path.
px::Pending<px::HttpResult> send(px::Engine& engine, const std::string& url);

// The device identifier the account is bound to, from the platform (platform/device.h): a
// credential, never logged or shown; "" when there is none this run.
std::string deviceId(px::Engine& engine);

}  // namespace pellix::account
