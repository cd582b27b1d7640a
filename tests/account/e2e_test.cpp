// The game binary against the real game server, in real time: a fresh installation signs up and
// gets its gift, the next start logs in, and a rename on the profile screen reaches the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/certificate.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct GameRun {
  std::string out;   // the driver's standard output
  std::string err;   // the game's log lines
  int exitCode = -1;
  nlohmann::json settings;   // the last "dump settings" line
};

// One start of the game on `data`, driven by `script`, paced to the wall clock.
GameRun runGame(const fs::path& data, const std::string& server, const std::string& scene, const std::string& script,
                const std::string& ca = "") {
  std::vector<std::string> args = {"--realtime", "--data-dir", data.string(), "--scene", scene, "--server", server};
  if (!ca.empty()) args.insert(args.end(), {"--server-ca", ca});
  const pellix::testing::ProcessRun run = pellix::testing::runHeadless(PELLIX_GAME_BIN, args, script);
  GameRun r;
  r.exitCode = run.exitCode;
  r.err = run.err;
  for (const std::string& line : run.lines) {
    r.out += line + "\n";
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object()) r.settings = j;
  }
  return r;
}

TEST(AccountEndToEnd, SignUpThenLoginThenRenameOnTheProfileScreen) {
#ifndef PELLIX_SERVER_BIN
  GTEST_SKIP() << "pellix-server is not part of this build (PELLIX_PARTS without server)";
#else
  if (!fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "pellix-server is not built: " << PELLIX_SERVER_BIN;
  const fs::path work = pellix::testing::freshTestDir("pellix_account_e2e_");
  const fs::path data = work / "game";
  pellix::testing::RealServer server(PELLIX_SERVER_BIN, {"--data", (work / "store.db").string(), "--levels",
                                                          PELLIX_LEVELS_DB, "--register-gift", "50", "--daily-gift",
                                                          "20", "--quiet"});
  ASSERT_NE(server.port(), 0) << "the server did not report its port: " << server.banner();

  // A fresh installation: the name is invented, signed up, and the sign-up gift paid.
  GameRun first = runGame(data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string name = first.settings.value("username", "");
  EXPECT_TRUE(std::regex_match(name, std::regex("User[a-zA-Z]{7}"))) << first.out;
  EXPECT_EQ(first.settings.value("userRegistered", 0), 1) << first.err;
  EXPECT_EQ(first.settings.value("myCoin", 0), 50);
  EXPECT_NE(first.err.find("Register reply: RegisterSuccess|50"), std::string::npos) << first.err;

  // The second start logs in with the same name and device, and gets the day's gift.
  GameRun second = runGame(data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("Login reply: NoUpdate|20"), std::string::npos) << second.err;
  EXPECT_EQ(second.settings.value("username", ""), name);
  EXPECT_EQ(second.settings.value("myCoin", 0), 70);

  // A rename on the profile screen: typed into the field, saved, confirmed and stored.
  std::string rename = "wait 0.2\nclick inputChange\n";
  for (std::size_t i = 0; i < name.size(); ++i) rename += "key backspace\n";
  rename += "type Renamed7\nclick Save_click\nwait 1\ndump settings\n";
  GameRun third = runGame(data, server.url(), "Profile", rename);
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_NE(third.err.find("Profile change reply: UpdateSuccess"), std::string::npos) << third.err;
  EXPECT_EQ(third.settings.value("username", ""), "Renamed7");

  // The server knows the account by its new name: the next login under it is accepted.
  GameRun fourth = runGame(data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  EXPECT_NE(fourth.err.find("Login reply: NoUpdate|0"), std::string::npos) << fourth.err;
  EXPECT_EQ(fourth.settings.value("myCoin", 0), 70);

  // The device identifier never reaches the log.
  const std::string id = readFile(data / "device_id").substr(0, 32);
  ASSERT_EQ(id.size(), 32u);
  for (const GameRun* r : {&first, &second, &third, &fourth}) EXPECT_EQ(r->err.find(id), std::string::npos);
  pellix::testing::removeTestDir(work);
#endif
}

TEST(AccountEndToEnd, SignsUpOverHttpsWithThePrivateCaAndNotWithACertificateThatDoesNotMatch) {
#ifndef PELLIX_SERVER_BIN
  GTEST_SKIP() << "pellix-server is not part of this build (PELLIX_PARTS without server)";
#else
  if (!fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "pellix-server is not built: " << PELLIX_SERVER_BIN;
  const fs::path work = pellix::testing::freshTestDir("pellix_account_tls_");
  // Certificates made here: one for 127.0.0.1, and one for another address.
  for (const auto& [name, address] : {std::pair<std::string, std::string>{"right", "127.0.0.1"}, {"other", "127.0.0.2"}}) {
    ASSERT_TRUE(pellix::testing::makeCertificate(work, name, address)) << name;
  }
  for (const std::string cert : {"right", "other"}) {
    SCOPED_TRACE(cert);
    pellix::testing::RealServer server(
        PELLIX_SERVER_BIN, {"--data", (work / (cert + ".db")).string(), "--levels", PELLIX_LEVELS_DB, "--quiet",
                            "--tls-cert", (work / (cert + ".pem")).string(), "--tls-key", (work / (cert + ".key")).string()});
    ASSERT_NE(server.port(), 0) << server.banner();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    GameRun run = runGame(work / ("game_" + cert), url, "Velora", "wait 1.5\ndump settings\n",
                          (work / (cert + ".pem")).string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.settings.value("userRegistered", 0), cert == "right" ? 1 : 0) << run.err;
    EXPECT_EQ(run.settings.value("myCoin", 0), cert == "right" ? 50 : 0) << run.err;
  }
  pellix::testing::removeTestDir(work);
#endif
}

}  // namespace
