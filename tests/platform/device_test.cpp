#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"

namespace px {
namespace {

TEST(DeviceIdentifier, MadeOncePerDataFolderAndNeverLogged) {
  const auto base = std::filesystem::temp_directory_path() / ("pellix-device-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "a");
  std::filesystem::create_directories(base / "b");
  const std::string a = deviceIdentifier(base / "a");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(deviceIdentifier(base / "a"), a);     // kept across starts
  EXPECT_NE(deviceIdentifier(base / "b"), a);     // two data folders are two devices

  log::Capture capture;
  log::line("request with " + a);
  EXPECT_FALSE(capture.contains(a));

  ASSERT_TRUE(writeAtomic(base / "a" / "device_id", "garbage", nullptr));
  const std::string replaced = deviceIdentifier(base / "a");
  EXPECT_EQ(replaced.size(), 32u);
  EXPECT_NE(replaced, a);
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace px
