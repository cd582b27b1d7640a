#include "platform/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { px::log::setStderr(false); }
  void TearDown() override {
    px::log::clearSecrets();
    px::log::closeFile();
    px::log::setStderr(true);
  }
};

TEST_F(LogTest, SecretsAreRedactedWhereverTheyAppear) {
  px::log::addSecret("9774d56d682e549c");
  px::log::addSecret("9774d56d");   // a part of the first must not leave its tail visible
  px::log::addSecret("");
  px::log::Capture log;
  px::log::line("login id=9774d56d682e549c&name=x");
  px::log::line("9774d56d682e549c9774d56d682e549c");
  px::log::line("prefix 9774d56d only");
  px::log::line("Database written");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"login id=***&name=x", "******", "prefix *** only",
                                                   "Database written"}));
}

TEST_F(LogTest, CaptureEndsWithItsScopeAndRestoresThePrevious) {
  std::vector<std::string> outer;
  px::log::setCapture([&](const std::string& l) { outer.push_back(l); });
  {
    px::log::Capture inner;
    px::log::line("others:" + std::to_string(3));
    EXPECT_TRUE(inner.contains("others:3"));
  }
  px::log::line("after");
  px::log::setCapture(nullptr);
  px::log::line("unheard");
  EXPECT_EQ(outer, std::vector<std::string>{"after"});
}

TEST_F(LogTest, FileGetsEveryLineFlushedAndRedacted) {
  char pattern[] = "/tmp/pellix-log-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const auto file = dir / "debug.log";
  ASSERT_TRUE(px::files::writeAtomic(file, "earlier run\n", nullptr));
  ASSERT_TRUE(px::log::openFile(file));
  px::log::addSecret("device-123");
  px::log::line("Timespan:1.5");
  px::log::line("id device-123");
  // Readable before the file is closed: each line is flushed.
  EXPECT_EQ(px::files::readAll(file), "earlier run\nTimespan:1.5\nid ***\n");
  px::log::closeFile();
  px::log::line("not in the file");
  EXPECT_EQ(px::files::readAll(file), "earlier run\nTimespan:1.5\nid ***\n");
  EXPECT_FALSE(px::log::openFile(dir / "missing" / "x.log"));
  px::log::line("still fine");
  std::filesystem::remove_all(dir);
}

// The file stays within about a mebibyte: past it, it becomes the one older file and a fresh one
// starts, in a run and when a run opens one that an earlier run left full.
TEST_F(LogTest, AFullFileIsMovedAsideAndAFreshOneStarts) {
  char pattern[] = "/tmp/pellix-log-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const auto file = dir / "pellix.log", older = dir / "pellix.log.1";
  const std::string kilo(1023, 'x');   // a line of 1 KiB with its newline
  const auto fill = [&](int lines) {
    for (int i = 0; i < lines; ++i) px::log::line(kilo);
  };
  ASSERT_TRUE(px::files::writeAtomic(older, "older run\n", nullptr));
  ASSERT_TRUE(px::log::openFile(file));
  fill(1024);
  EXPECT_EQ(px::files::readAll(older), "older run\n") << "at the limit, not past it";
  px::log::line("the line past the limit");
  px::log::line("first of the fresh file");
  EXPECT_EQ(px::files::readAll(file), "first of the fresh file\n");
  const std::string moved = px::files::readAll(older).value_or("");
  EXPECT_EQ(moved.size(), (1u << 20) + std::string("the line past the limit\n").size());
  EXPECT_EQ(moved.rfind("the line past the limit\n"), moved.size() - 24);

  // Full again: the older file is replaced.
  fill(1024);
  EXPECT_EQ(px::files::readAll(older).value_or("").find("first of the fresh file\n"), 0u);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // A file left over the limit is moved aside when it is opened.
  px::log::closeFile();
  ASSERT_TRUE(px::files::writeAtomic(file, std::string((1u << 20) + 1, 'y'), nullptr));
  ASSERT_TRUE(px::log::openFile(file));
  px::log::line("next run");
  EXPECT_EQ(px::files::readAll(file), "next run\n");
  EXPECT_EQ(std::filesystem::file_size(older), (1u << 20) + 1);
  px::log::closeFile();
  std::filesystem::remove_all(dir);
}

TEST_F(LogTest, LibraryNoiseOnStandardErrorGoesToTheLogFileForAWhile) {
  char pattern[] = "/tmp/pellix-log-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const auto file = dir / "debug.log";
  ASSERT_TRUE(px::log::openFile(file));
  px::log::line("before");
  // What the terminal is now, to see that it comes back.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", STDERR_FILENO);
  const auto terminal = std::filesystem::read_symlink(path);
  {
    const px::log::StderrToLogFile quiet;
    const char noise[] = "ALSA lib pcm.c: Unknown PCM default\n";
    ASSERT_EQ(::write(STDERR_FILENO, noise, sizeof noise - 1), static_cast<ssize_t>(sizeof noise - 1));
    std::fputs("more noise\n", stderr);
    // A line of the game's own meanwhile, with the terminal on, lands in the file once.
    px::log::setStderr(true);
    px::log::line("Audio: Ogg support reported missing");
    px::log::setStderr(false);
  }
  px::log::line("after");
  EXPECT_EQ(px::files::readAll(file), "before\nALSA lib pcm.c: Unknown PCM default\nmore noise\n"
                                      "Audio: Ogg support reported missing\nafter\n");
  EXPECT_EQ(std::filesystem::read_symlink(path), terminal);
  px::log::closeFile();
  {
    const px::log::StderrToLogFile quiet;   // no log file: the noise goes nowhere
    std::fputs("dropped\n", stderr);
  }
  EXPECT_EQ(std::filesystem::read_symlink(path), terminal);
  std::filesystem::remove_all(dir);
}

}  // namespace
