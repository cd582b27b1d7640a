#include "account/exchange.h"

#include "online/online_utility.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/log.h"

#if defined(__ANDROID__)
namespace px::android {
// Provided by the Android platform layer: Settings.Secure.getString(contentResolver, name)
// through the current activity.
std::string secureSetting(const char* name);
}  // namespace px::android
#endif

namespace pellix::account {

px::Pending<px::HttpResult> send(const std::string& url) {
  if (px::HttpClient* client = px::engine().http()) return client->get(url);
  px::Pending<px::HttpResult> none;
  none.complete(px::HttpResult{false, 0, "no HTTP client in this run", ""});
  return none;
}

std::string deviceId() {
#if defined(__ANDROID__)
  std::string id = px::android::secureSetting("android_id");
  px::log::addSecret(id);
#else
  const auto& dir = px::engine().dataDir;
  if (dir.empty()) {
    px::log::line("No data folder: no device identifier in this run");
    return "";
  }
  std::string id = px::deviceIdentifier(dir);
#endif
  OnlineUtility::deviceID = id;  // the credential of the match requests
  return id;
}

}  // namespace pellix::account
