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

bool isLoopbackUrl(const std::string& url) {
  std::string host = url;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  host = host.substr(0, host.find('/'));
  if (!host.empty() && host.front() == '[') return host.rfind("[::1]", 0) == 0;
  host = host.substr(0, host.find(':'));
  // 127.0.0.0/8 written as an address, not a name that begins so ("127.example.com").
  const bool address = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || (address && host.rfind("127.", 0) == 0);
}

std::string withScheme(std::string url) {
  if (url.find("://") != std::string::npos) return url;
  return (isLoopbackUrl(url) ? "http://" : "https://") + url;
}

void Deployment::load(const std::filesystem::path& dataDir, const std::string& serverArgument,
                      const std::string& caArgument) {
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
      take("server_ca", serverCa);
    } else {
      px::log::line("Deployment settings unreadable; using the built-in ones");
    }
  }
  if (!caArgument.empty()) serverCa = caArgument;
  if (!serverArgument.empty() || !caArgument.empty()) {
    if (!serverArgument.empty()) serverUrl = serverArgument;
    nlohmann::json out = {{"server", serverUrl}, {"store", storeUrl}, {"developer", developerUrl}};
    if (!serverCa.empty()) out["server_ca"] = serverCa;
    std::string why;
    if (!px::writeAtomic(file, out.dump(2) + "\n", &why)) px::log::line("Deployment settings not written: " + why);
  }
  serverUrl = withTrailingSlash(withScheme(serverUrl));
  // Every request carries the device's credential: over plain http anyone on the way can read it.
  if (serverUrl.rfind("http://", 0) == 0 && !isLoopbackUrl(serverUrl))
    px::log::line("The game server " + serverUrl + " speaks only http: the credential goes unencrypted");
}

}  // namespace pellix
