// The game binary against the real game server, in real time: a fresh installation signs up and
// gets its gift, the next start logs in, and a rename on the profile screen reaches the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

#ifdef PELLIX_SERVER_BIN
class RealServer {
 public:
  explicit RealServer(const fs::path& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string data = (dir / "store.db").string();
      execl(PELLIX_SERVER_BIN, PELLIX_SERVER_BIN, "--port", "0", "--data", data.c_str(), "--levels", PELLIX_LEVELS_DB,
            "--register-gift", "50", "--daily-gift", "20", "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
    char line[128] = {};
    if (out_ && fgets(line, sizeof line, out_)) {
      const std::string text(line);
      if (text.rfind("listening on 127.0.0.1:", 0) == 0) port_ = std::stoi(text.substr(text.rfind(':') + 1));
    }
  }
  ~RealServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_) fclose(out_);
  }
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* out_ = nullptr;
};
#endif

struct GameRun {
  std::string out;   // the driver's standard output
  std::string err;   // the game's log lines
  int status = -1;
  nlohmann::json settings;   // the last "dump settings" line
};

// One start of the game on `data`, driven by `script`, paced to the wall clock.
GameRun runGame(const fs::path& work, const fs::path& data, const std::string& server, const std::string& scene,
            const std::string& script) {
  const fs::path scriptFile = work / "script.txt";
  const fs::path errFile = work / "stderr.txt";
  std::ofstream(scriptFile) << script;
  const std::string cmd = std::string(PELLIX_GAME_BIN) + " --headless --realtime --script '" + scriptFile.string() +
                          "' --data-dir '" + data.string() + "' --scene " + scene + " --server '" + server + "' 2>'" +
                          errFile.string() + "'";
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  r.status = pclose(p);
  r.err = readFile(errFile);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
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
  const fs::path work = fs::temp_directory_path() / ("pellix_account_e2e_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path data = work / "game";
  RealServer server(work);
  ASSERT_NE(server.port(), 0) << "the server did not report its port";

  // A fresh installation: the name is invented, signed up, and the sign-up gift paid.
  GameRun first = runGame(work, data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string name = first.settings.value("username", "");
  EXPECT_TRUE(std::regex_match(name, std::regex("User[a-zA-Z]{7}"))) << first.out;
  EXPECT_EQ(first.settings.value("userRegistered", 0), 1) << first.err;
  EXPECT_EQ(first.settings.value("myCoin", 0), 50);
  EXPECT_NE(first.err.find("Register reply: RegisterSuccess|50"), std::string::npos) << first.err;

  // The second start logs in with the same name and device, and gets the day's gift.
  GameRun second = runGame(work, data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("Login reply: NoUpdate|20"), std::string::npos) << second.err;
  EXPECT_EQ(second.settings.value("username", ""), name);
  EXPECT_EQ(second.settings.value("myCoin", 0), 70);

  // A rename on the profile screen: typed into the field, saved, confirmed and stored.
  std::string rename = "wait 0.2\nclick inputChange\n";
  for (std::size_t i = 0; i < name.size(); ++i) rename += "key backspace\n";
  rename += "type Renamed7\nclick Save_click\nwait 1\ndump settings\n";
  GameRun third = runGame(work, data, server.url(), "Profile", rename);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.err.find("Profile change reply: UpdateSuccess"), std::string::npos) << third.err;
  EXPECT_EQ(third.settings.value("username", ""), "Renamed7");

  // The server knows the account by its new name: the next login under it is accepted.
  GameRun fourth = runGame(work, data, server.url(), "Velora", "wait 1.5\ndump settings\n");
  EXPECT_NE(fourth.err.find("Login reply: NoUpdate|0"), std::string::npos) << fourth.err;
  EXPECT_EQ(fourth.settings.value("myCoin", 0), 70);

  // The device identifier never reaches the log.
  const std::string id = readFile(data / "device_id").substr(0, 32);
  ASSERT_EQ(id.size(), 32u);
  for (const GameRun* r : {&first, &second, &third, &fourth}) EXPECT_EQ(r->err.find(id), std::string::npos);
  fs::remove_all(work);
#endif
}

}  // namespace
