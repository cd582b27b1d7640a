#include "account/exchange.h"

#include "online/online_utility.h"
#include "platform/device.h"
#include "platform/engine.h"

namespace pellix::account {

px::Pending<px::HttpResult> send(px::Engine& engine, const std::string& url) {
  if (px::HttpClient* client = engine.http()) return client->get(url);
  px::Pending<px::HttpResult> none;
  none.complete(px::HttpResult{false, 0, "no HTTP client in this run", ""});
  return none;
}

std::string deviceId(px::Engine& engine) {
  std::string id = px::deviceIdentifier(engine.dataDir);
  OnlineUtility::of(engine).deviceID = id;  // the credential of the match requests
  return id;
}

}  // namespace pellix::account
