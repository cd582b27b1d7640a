#pragma once
// One exchange with the game server, awaited inside a routine of the screen that sends it.
#include <string>

#include "platform/http.h"
#include "platform/routine.h"

namespace pellix::account {

// Sends a GET through the engine's HTTP client. Without a client (a build or test without
// network) the result is a failure at once, so callers take their failure path.
px::Pending<px::HttpResult> send(const std::string& url);

// The device identifier the account is bound to: a credential, never logged or shown.
// On the desktop it is made once per data folder; "" when it cannot be kept.
std::string deviceId();

}  // namespace pellix::account
