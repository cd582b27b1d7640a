#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellix-files-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(FilesTest, WriteReplacesContentAndLeavesNoTemporary) {
  const fs::path f = dir / "a.json";
  std::string error;
  ASSERT_TRUE(px::files::writeAtomic(f, "first", &error)) << error;
  ASSERT_TRUE(px::files::writeAtomic(f, std::string("se\0cond", 7), &error)) << error;
  EXPECT_EQ(px::files::readAll(f), std::string("se\0cond", 7));
  EXPECT_FALSE(fs::exists(px::files::tempPathFor(f)));
}

TEST_F(FilesTest, ReadAllOfMissingFileOrFolderIsEmpty) {
  EXPECT_FALSE(px::files::readAll(dir / "none").has_value());
  EXPECT_FALSE(px::files::readAll(dir).has_value());
  ASSERT_TRUE(px::files::writeAtomic(dir / "empty", "", nullptr));
  EXPECT_EQ(px::files::readAll(dir / "empty"), std::string());
}

// A replace that does not wait for the disk is still whole: the same faults leave the same files.
TEST_F(FilesTest, FailuresKeepTheTargetAndReportWhy) {
  for (const px::files::Sync sync : {px::files::Sync::Durable, px::files::Sync::Replace}) {
    SCOPED_TRACE(sync == px::files::Sync::Durable ? "durable" : "replace");
    const fs::path f = dir / "a.json";
    ASSERT_TRUE(px::files::writeAtomic(f, "old", nullptr, sync));

    std::string error;
    px::files::injectWriteFault(px::files::WriteFault::DiskFull, 2);
    EXPECT_FALSE(px::files::writeAtomic(f, "new content", &error, sync));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(px::files::readAll(f), "old");
    EXPECT_FALSE(fs::exists(px::files::tempPathFor(f)));

    px::files::injectWriteFault(px::files::WriteFault::Crash, 3);
    EXPECT_FALSE(px::files::writeAtomic(f, "new content", &error, sync));
    EXPECT_EQ(px::files::readAll(f), "old");
    EXPECT_EQ(px::files::readAll(px::files::tempPathFor(f)), "new");

    // A fault applies to one write only.
    EXPECT_TRUE(px::files::writeAtomic(f, "new content", &error, sync)) << error;
    EXPECT_EQ(px::files::readAll(f), "new content");
    EXPECT_FALSE(fs::exists(px::files::tempPathFor(f)));
  }
}

TEST_F(FilesTest, MissingFolderFailsCleanly) {
  std::string error;
  EXPECT_FALSE(px::files::writeAtomic(dir / "gone" / "a.json", "new", &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(FilesTest, ReadOnlyFolderFailsCleanly) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path f = dir / "a.json";
  ASSERT_TRUE(px::files::writeAtomic(f, "old", nullptr));
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::string error;
  EXPECT_FALSE(px::files::writeAtomic(f, "new", &error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(px::files::readAll(f), "old");
}

TEST_F(FilesTest, DefaultDataDirFollowsXdgAndIsCreated) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const std::string savedHome = oldHome ? oldHome : "";

  setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  EXPECT_EQ(px::files::defaultDataDir(), dir / "xdg" / "pellix");
  EXPECT_TRUE(fs::is_directory(dir / "xdg" / "pellix"));

  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(px::files::defaultDataDir(), dir / "home" / ".local" / "share" / "pellix");
  EXPECT_TRUE(fs::is_directory(dir / "home" / ".local" / "share" / "pellix"));

  if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
