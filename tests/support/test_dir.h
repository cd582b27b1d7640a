#pragma once
// A fresh temporary folder for the running test, named after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pellix::testing {

// Removes a test's folder. A child process that is still closing its files there (a server's
// WAL files on shutdown) must not fail the test, so errors are ignored.
inline void removeTestDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// <tmp>/<prefix><suite>_<test>_<pid>, emptied; parameterised names keep to one folder level.
inline std::filesystem::path freshTestDir(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& ch : name) {
    if (ch == '/') ch = '_';
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + name + "_" + std::to_string(::getpid()));
  removeTestDir(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace pellix::testing
