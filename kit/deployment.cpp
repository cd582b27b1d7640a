#include "kit/deployment.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/log.h"

namespace pellix {

Deployment& Deployment::current() {
  static Deployment d;
  return d;
}

std::string withTrailingSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

void Deployment::load(const std::filesystem::path& dataDir, const std::string& serverArgument) {
  const auto file = dataDir / "deployment.json";
  if (auto text = px::readAll(file)) {
    const auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_object()) {
      auto take = [&](const char* key, std::string& into) {
        if (auto it = j.find(key); it != j.end() && it->is_string() && !it->get<std::string>().empty())
          into = it->get<std::string>();
      };
      take("server", serverUrl);
      take("store", storeUrl);
      take("developer", developerUrl);
    } else {
      px::log::line("Deployment settings unreadable; using the built-in ones");
    }
  }
  if (!serverArgument.empty()) {
    serverUrl = serverArgument;
    const nlohmann::json out = {{"server", serverUrl}, {"store", storeUrl}, {"developer", developerUrl}};
    std::string why;
    if (!px::writeAtomic(file, out.dump(2) + "\n", &why)) px::log::line("Deployment settings not written: " + why);
  }
  serverUrl = withTrailingSlash(serverUrl);
}

}  // namespace pellix
