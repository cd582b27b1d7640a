#pragma once
// A headless game client of the real game binary with its own data folder, driven through
// "--script -" in real time against a real server; and a plain GET for checking the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http/curl_client.h"
#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"

namespace pellix::testing {

class GameClient {
 public:
  // Client "a" plays with seed 1, any other with seed 2, so two clients draw different names.
  GameClient(const std::string& game, const std::filesystem::path& work, const std::string& name,
             const std::string& server)
      : proc_({game, "--headless", "--realtime", "--script", "-", "--data-dir", (work / name).string(), "--server",
               server, "--seed", name == "a" ? "1" : "2"},
              work / (name + ".log")) {}
  void cmd(const std::string& c) { ASSERT_TRUE(proc_.send(c)) << c; }
  nlohmann::json dump(const std::string& what) {
    cmd("dump " + what);
    return parseDump(proc_.readLine());
  }
  std::string scene() {
    const nlohmann::json j = dump("scene");
    return j.is_string() ? j.get<std::string>() : "";
  }
  // Traces a word in a match: each letter on a wheel button that shows it, no button twice.
  bool trace(const std::string& word) {
    std::vector<std::string> buttons;
    const nlohmann::json wheel = dump("match")["wheel"];
    for (const nlohmann::json& letter : wheel) buttons.push_back(letter.is_string() ? letter.get<std::string>() : "");
    const auto line = traceCommand(word, buttons);
    if (!line) return false;
    cmd(*line);
    return true;
  }

 private:
  ChildProcess proc_;
};

// Half a second of game time at a time on both clients, until `done` holds.
template <class Done>
bool waitBoth(GameClient& a, GameClient& b, double seconds, Done done) {
  for (double t = 0; t < seconds; t += 0.5) {
    if (done()) return true;
    a.cmd("wait 0.5");
    b.cmd("wait 0.5");
  }
  return done();
}

// The body of a GET, or "" when it failed or took over 10 s.
inline std::string httpGet(const std::string& url) {
  px::CurlHttpClient http;
  px::Pending<px::HttpResult> reply = http.get(url);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reply.ready() && std::chrono::steady_clock::now() < until) {
    http.poll();
    usleep(5000);
  }
  return reply.ready() && reply.value().ok ? reply.value().body : "";
}

}  // namespace pellix::testing
