#pragma once
// A game engine with every screen registered, the sign-in side installed and a real HTTP client
// talking to a scripted server on loopback. Replies are waited for without moving the game clock,
// so every pause and delay is measured on the virtual clock alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "account/account_session.h"
#include "account/ui_leaderboard.h"
#include "account/ui_profile.h"
#include "online/online_utility.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/http/curl_client.h"
#include "platform/log.h"
#include "app/screens.h"
#include "shell/ui_velora.h"
#include "tests/support/engine_fixture.h"

namespace pellix::testing {

// A test-case name from a description: letters and digits kept, the rest "_".
inline std::string caseName(std::string what) {
  for (char& ch : what) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return what;
}

struct AccountFixture : EngineFixture {
  std::map<std::string, Reply> routes;   // by path, e.g. "/login.php"

  void SetUp() override {
    startServer("pellix_account_", [this](const Request& r) {
      std::lock_guard<std::mutex> lock(mu);
      auto it = routes.find(r.path);
      return it == routes.end() ? Reply{404, "NoSuchEndpoint"} : it->second;
    });
    AccountSession::versionCode = 4;
    startEngine();
  }
  void TearDown() override {
    EngineFixture::TearDown();
    px::log::clearSecrets();
  }
  // A new run of the app on the same installation (data folder and settings kept in memory).
  void startEngine(const std::string& settingsJson = "") {
    std::string keep = settingsJson;
    if (keep.empty() && engine) keep = engine->settings().dumpJson();
    newEngine(*client);
    engine->random().setSeed(11);
    engine->setStartDateTime(*px::DateTime::make(2026, 12, 1, 9, 0, 0));
    if (!keep.empty()) {
      ASSERT_TRUE(px::writeAtomic(dir / "settings.json", keep, nullptr));
      ASSERT_TRUE(engine->settings().load(dir / "settings.json"));
    }
    registerScreens(*engine);
    installAccountSide();
  }
  void answer(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mu);
    routes[path] = Reply{status, body};
  }
  std::string deviceId() const {
    auto text = px::readAll(dir / "device_id");
    std::string id = text ? *text : "";
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
  }

  // Steps frames of no game time until at most n requests are still out.
  void settleTo(std::size_t n) {
    stepWhileInFlight(n);
    ASSERT_LE(client->inFlight(), n);
  }
  // Steps until n requests have reached the server (replies may be held).
  void waitForRequests(std::size_t n) { ASSERT_TRUE(server->waitForRequests(n)); }
  void releaseAndSettle(std::size_t i) {
    server->release(i);
    settle();
  }
  // Index, in order of receipt, of the request whose key has that value (requests sent together
  // may reach the server in either order).
  std::size_t indexOf(const std::string& key, const std::string& value) const {
    const auto all = server->requests();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].get(key) == value) return i;
    }
    ADD_FAILURE() << "no request with " << key << "=" << value;
    return all.size();
  }
  std::vector<Request> requestsTo(const std::string& path) const {
    std::vector<Request> out;
    for (auto& r : server->requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  px::RecordingAudio& audio() { return dynamic_cast<px::RecordingAudio&>(engine->audio()); }
  int effectCount(const std::string& clip) {
    int n = 0;
    for (auto& e : audio().effects) n += e == clip ? 1 : 0;
    return n;
  }
};

}  // namespace pellix::testing
