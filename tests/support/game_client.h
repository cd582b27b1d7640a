#pragma once
// A headless game client of the real game binary with its own data folder, driven through
// "--script -" in real time against a real server; and a plain GET for checking the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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
      : proc_({game, "--headless", "--verbose", "--realtime", "--script", "-", "--data-dir", (work / name).string(), "--server",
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

// The server's settings for a short match: a gift that covers two entry fees, and the small first level.
inline std::vector<std::string> shortMatchArgs() {
  return {"--register-gift", "250", "--daily-gift", "0", "--level-first", "1", "--level-last", "1"};
}

// Both clients pass the loading screen and sign up with the gift under different names, search and
// are paired; `names` gets their names. Call it in ASSERT_NO_FATAL_FAILURE.
inline void pairClients(GameClient& a, GameClient& b, std::pair<std::string, std::string>& names) {
  a.cmd("wait 4.5");
  b.cmd("wait 4.5");
  const nlohmann::json sa = a.dump("settings"), sb = b.dump("settings");
  ASSERT_EQ(sa.value("myCoin", 0), 250) << sa.dump();
  ASSERT_EQ(sb.value("myCoin", 0), 250) << sb.dump();
  names = {sa.value("username", ""), sb.value("username", "")};
  ASSERT_NE(names.first, names.second);
  a.cmd("click TwoPlayer_click");
  b.cmd("wait 0.5");
  b.cmd("click TwoPlayer_click");
  ASSERT_TRUE(waitBoth(a, b, 15, [&] { return a.scene() == "Online" && b.scene() == "Online"; }));
  a.cmd("wait 2.5");   // the letters fly to their places on the wheel
  b.cmd("wait 2.5");
}

// The level's grid words, from the record both play; at least two. Call it in ASSERT_NO_FATAL_FAILURE.
inline void matchWords(GameClient& a, std::vector<std::string>& words) {
  const nlohmann::json level = a.dump("level");
  const auto grid = gridWords(level);
  ASSERT_TRUE(grid) << level.dump();
  words = *grid;
  ASSERT_GE(words.size(), 2u);
}

// The winner fills the board within `seconds`: it sees the win panel, the loser the lose panel.
// Call it in ASSERT_NO_FATAL_FAILURE.
inline void fillTheBoard(GameClient& winner, GameClient& loser, const std::vector<std::string>& words,
                         double seconds) {
  for (const std::string& w : words) ASSERT_TRUE(winner.trace(w)) << w;
  ASSERT_TRUE(waitBoth(winner, loser, seconds, [&] {
    return winner.dump("match")["winPanel"] == true && loser.dump("match")["losePanel"] == true;
  }));
}

// The payout of a won match, after both clients paid the entry fee from their 250 coins.
inline void expectPaid(GameClient& winner, GameClient& loser) {
  winner.cmd("wait 5");
  loser.cmd("wait 5");
  EXPECT_EQ(winner.dump("settings").value("myCoin", 0), 270);
  EXPECT_EQ(loser.dump("settings").value("myCoin", 0), 150);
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

// The server's count of a player's won and lost matches.
inline void expectRecord(const std::string& url, const std::string& name, int wins, int losses) {
  const nlohmann::json stats = parseDump(httpGet(url + "profile.php?username=" + name));
  EXPECT_EQ(stats.value("winGames", -1), wins) << name << ": " << stats.dump();
  EXPECT_EQ(stats.value("loseGames", -1), losses) << name << ": " << stats.dump();
}

}  // namespace pellix::testing
