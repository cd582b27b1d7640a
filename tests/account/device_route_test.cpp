// The account code reaches the device identifier through the platform's interface alone: no
// bridge to the system of its own, no stand-in file of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "account/exchange.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "tests/support/test_dir.h"

namespace pellix {
namespace {
namespace fs = std::filesystem;

TEST(DeviceIdentifier, AccountCodeReachesItOnlyThroughThePlatformInterface) {
  // What reaching the system or the stand-in directly would take.
  const std::regex direct(R"(__ANDROID__|android::|secureSetting|android_id|JNIEnv|jni\.h|SDL_Android|"device_id")");
  std::set<std::string> callers;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(PELLIX_SOURCE_DIR) / "account")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    std::ifstream in(entry.path());
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      EXPECT_FALSE(std::regex_search(line, direct)) << entry.path().filename().string() << ":" << n << ": " << line;
      if (line.find("px::deviceIdentifier(") != std::string::npos) callers.insert(entry.path().filename().string());
    }
  }
  EXPECT_GT(files, 5u);
  EXPECT_EQ(callers, std::set<std::string>{"exchange.cpp"}) << "one door: account::deviceId()";
}

TEST(DeviceIdentifier, TheAccountsIdentifierIsThePlatforms) {
  const fs::path dir = testing::freshTestDir("pellix_device_route_");
  {
    px::Engine engine;
    engine.dataDir = dir;
    const std::string id = account::deviceId(engine);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id, px::deviceIdentifier(dir));
    engine.dataDir.clear();
    EXPECT_EQ(account::deviceId(engine), "") << "no data folder: no stand-in this run";
  }
  px::log::clearSecrets();
  testing::removeTestDir(dir);
}

}  // namespace
}  // namespace pellix
