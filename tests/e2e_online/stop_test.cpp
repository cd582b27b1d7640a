// SIGTERM to `pellix --headless` in the middle of a match against a scripted server on loopback:
// the game ends within a second, as on a normal quit, with its settings written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "online/wire.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;
using pellix::testing::Reply;
using pellix::testing::Request;

// Level 1 of the shipped database, as the server sends it.
std::string gameRecord() {
  pellix::wire::JsonResponse r;
  r.type = "ShowGame";
  r.gameID = "g-1";
  r.levelID = "1";
  r.hardnes = "3";
  r.characters = "بسرعاپ";
  r.tbl = "راب1ا0ر2";
  r.rowCol = "23";
  r.otherUsername = "sara";
  r.otherProfile = "5";
  return pellix::wire::dump_record(r);
}

TEST(StopSignal, SigtermDuringAMatchEndsTheGameWithinASecondWithItsSettingsWritten) {
  const fs::path root = pellix::testing::freshTestDir("pellix_stop_");
  pellix::testing::TestServer server([](const Request& r) {
    if (r.path == "/connect.php" || r.path == "/game.php") return Reply{200, gameRecord()};
    return Reply{200, "WaitForConnect"};
  });
  const fs::path data = root / "data";
  fs::create_directories(data);
  std::ofstream(data / "settings.json") << R"({"username":"ali","userRegistered":1,"avatar":3,"myCoin":500})";

  pellix::testing::ChildProcess game({PELLIX_BIN, "--headless", "--verbose", "--realtime", "--script", "-", "--data-dir",
                                      data.string(), "--server", server.baseUrl(), "--scene", "ConnectToOnline",
                                      "--seed", "1"},
                                     root / "game.log");
  // Match-making finds the match; the game screen starts it and polls.
  std::string scene;
  for (int i = 0; i < 40 && scene != "\"Online\""; ++i) {
    ASSERT_TRUE(game.send("wait 0.25"));
    ASSERT_TRUE(game.send("dump scene"));
    scene = game.readLine();
  }
  ASSERT_EQ(scene, "\"Online\"");
  ASSERT_TRUE(game.send("wait 1.5"));
  ASSERT_TRUE(game.send("dump settings"));
  const nlohmann::json before = pellix::testing::parseDump(game.readLine());
  ASSERT_EQ(before.value("myCoin", 0), 400) << before.dump();
  ASSERT_GE(server.requests().size(), 3u);

  // A long command runs when the signal comes.
  ASSERT_TRUE(game.send("wait 600"));
  ASSERT_TRUE(game.send("dump settings"));
  usleep(300000);
  ASSERT_EQ(game.stopWithSigterm(), "");
  EXPECT_EQ(game.readLine(0.1), "") << "the long command never finished";

  const auto onDisk = px::readAll(data / "settings.json");
  ASSERT_TRUE(onDisk);
  const nlohmann::json saved = nlohmann::json::parse(*onDisk, nullptr, false);
  EXPECT_EQ(saved.value("myCoin", 0), 400) << *onDisk;
  EXPECT_EQ(saved.value("username", ""), "ali") << *onDisk;
  EXPECT_FALSE(fs::exists(px::tempPathFor(data / "settings.json")));
  const auto log = px::readAll(root / "game.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Stopped by signal 15"), std::string::npos) << *log;
  EXPECT_EQ(log->find("did not end in time"), std::string::npos) << *log;
  if (!HasFailure()) pellix::testing::removeTestDir(root);
}

}  // namespace
