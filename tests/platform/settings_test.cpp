#include "platform/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellix-settings-XXXXXX";
    dir = mkdtemp(pattern);
    file = dir / "settings.json";
    px::log::setStderr(false);
  }
  void TearDown() override {
    px::log::setStderr(true);
    fs::remove_all(dir);
  }
  // Names in the folder other than settings.json.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "settings.json") names.push_back(e.path().filename().string());
    return names;
  }
  void writeRaw(const std::string& bytes) { ASSERT_TRUE(px::files::writeAtomic(file, bytes, nullptr)); }

  fs::path dir;
  fs::path file;
};

TEST_F(SettingsTest, ValuesSurviveARestart) {
  {
    px::Settings s;
    EXPECT_TRUE(s.load(file));   // fresh install
    s.setInt("myCoin", 250);
    s.setInt("low", INT_MIN);
    s.setString("username", "سارا");
    s.setString("Spinner", "2026-12-23 09:40:41");
    s.setInt("gone", 1);
    s.deleteKey("gone");
    s.flush();
    EXPECT_FALSE(s.pending());
  }
  px::Settings s;
  EXPECT_TRUE(s.load(file));
  EXPECT_EQ(s.getInt("myCoin"), 250);
  EXPECT_EQ(s.getInt("low"), INT_MIN);
  EXPECT_EQ(s.getString("username"), "سارا");
  EXPECT_EQ(s.getString("Spinner"), "2026-12-23 09:40:41");
  EXPECT_FALSE(s.hasKey("gone"));
  EXPECT_EQ(s.dumpJson(),
            R"({"Spinner":"2026-12-23 09:40:41","low":-2147483648,"myCoin":250,"username":"سارا"})");
}

TEST_F(SettingsTest, EachKeyKeepsItsTypeAndCase) {
  px::Settings s;
  s.setInt("myCoin", 7);
  s.setString("username", "0");
  EXPECT_EQ(s.getString("myCoin", "def"), "def");
  EXPECT_EQ(s.getInt("username", -1), -1);
  EXPECT_EQ(s.getInt("MyCoin", 3), 3);
  EXPECT_FALSE(s.hasKey("mycoin"));
  EXPECT_EQ(s.getString("RewardTime", "absent"), "absent");
  // Setting the other type replaces the value and its type.
  s.setString("myCoin", "x");
  EXPECT_EQ(s.getInt("myCoin", -5), -5);
  EXPECT_EQ(s.getString("myCoin"), "x");
}

TEST_F(SettingsTest, FlushWritesOnlyWhenSomethingChanged) {
  px::Settings s;
  s.load(file);
  s.flush();
  EXPECT_FALSE(fs::exists(file));   // nothing set yet
  s.setInt("a", 1);
  EXPECT_TRUE(s.pending());
  s.flush();
  ASSERT_TRUE(fs::exists(file));
  fs::remove(file);
  s.setInt("a", 1);                 // the same value again
  s.deleteKey("missing");
  EXPECT_FALSE(s.pending());
  s.flush();
  EXPECT_FALSE(fs::exists(file));
  s.deleteKey("a");                 // a removal is a change too
  EXPECT_TRUE(s.pending());
  s.flush();
  px::Settings again;
  ASSERT_TRUE(again.load(file));
  EXPECT_FALSE(again.hasKey("a"));
}

TEST_F(SettingsTest, CrashDuringAWriteLeavesTheOldValues) {
  {
    px::Settings s;
    s.load(file);
    s.setInt("myCoin", 100);
    s.flush();
    s.setInt("myCoin", 999);
    s.setString("username", "new");
    px::files::injectWriteFault(px::files::WriteFault::Crash, 10);
    s.flush();
  }
  ASSERT_TRUE(fs::exists(px::files::tempPathFor(file)));
  px::log::Capture log;
  px::Settings s;
  EXPECT_TRUE(s.load(file));
  EXPECT_EQ(s.getInt("myCoin"), 100);
  EXPECT_FALSE(s.hasKey("username"));
  EXPECT_FALSE(fs::exists(px::files::tempPathFor(file)));
  EXPECT_TRUE(others().empty());
}

// The engine hands the file to a writer thread at the end of every frame, so no frame waits for
// the disk: the last content handed over is the one on disk, nothing handed over is lost when the
// store goes, and a failed write shows on a later call, logged and pending as flush() leaves it.
TEST_F(SettingsTest, BackgroundWritesKeepTheLastContentAndReportFailuresLater) {
  {
    px::Settings s;
    s.load(file);
    for (int i = 1; i <= 50; ++i) {
      s.setInt("myCoin", i);
      s.flushInBackground();
    }
    s.flushInBackground();   // nothing new: nothing handed over
  }
  px::Settings s;
  EXPECT_TRUE(s.load(file));
  EXPECT_EQ(s.getInt("myCoin"), 50);
  EXPECT_TRUE(others().empty());

  px::log::Capture log;
  s.setInt("myCoin", 60);
  px::files::injectWriteFault(px::files::WriteFault::DiskFull, 5);
  s.flushInBackground();
  EXPECT_TRUE(s.pending());
  s.flush();   // takes the failure, then writes again itself
  EXPECT_TRUE(log.contains("Settings not written, kept in memory"));
  EXPECT_TRUE(log.contains("Settings written again"));
  EXPECT_FALSE(s.pending());
  px::Settings reread;
  reread.load(file);
  EXPECT_EQ(reread.getInt("myCoin"), 60);
}

// Work handed over in order (a database row that a stored coin counts on) is done before any
// settings handed over after it are written, even when a newer snapshot replaces one waiting.
TEST_F(SettingsTest, WorkInOrderComesBeforeTheSettingsHandedOverAfterIt) {
  px::Settings s;
  s.load(file);
  s.setInt("myCoin", 1);
  s.flush();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false, ran = false;
  s.setInt("myCoin", 2);
  s.flushInBackground();   // before the work: may be written while it waits
  s.writeInOrder([&] {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return release; });
    ran = true;
  });
  s.setInt("myCoin", 3);
  s.flushInBackground();
  s.setInt("myCoin", 4);
  s.flushInBackground();   // replaces 3, and stays behind the work
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    // Read as bytes: loading would tidy away the temporary file of a write going on now.
    const std::optional<std::string> bytes = px::files::readAll(file);
    const int stored = bytes ? nlohmann::json::parse(*bytes, nullptr, false).value("myCoin", 0) : 0;
    EXPECT_LE(stored, 2) << "written before the work it counts on";
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  s.settle();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(s.pending());
  px::Settings onDisk;
  onDisk.load(file);
  EXPECT_EQ(onDisk.getInt("myCoin"), 4);
}

TEST_F(SettingsTest, FailedWritesKeepChangesPendingAndLogOnce) {
  px::Settings s;
  s.load(file);
  s.setInt("myCoin", 100);
  s.flush();

  px::log::Capture log;
  s.setInt("myCoin", 220);
  px::files::injectWriteFault(px::files::WriteFault::DiskFull, 5);
  s.flush();
  EXPECT_TRUE(s.pending());
  EXPECT_EQ(s.getInt("myCoin"), 220);
  EXPECT_TRUE(log.contains("Settings not written, kept in memory"));
  EXPECT_TRUE(log.contains("No space left on device"));

  // The folder disappears: still failing, no new log line for the same outage.
  const fs::path moved = dir.string() + "-moved";
  fs::rename(dir, moved);
  s.setString("username", "x");
  s.flush();
  s.flush();
  EXPECT_EQ(log.lines().size(), 1u);
  fs::rename(moved, dir);

  int written = 0;   // what the browser build copies to the page's storage after
  s.onWritten = [&written] { ++written; };
  s.flush();
  EXPECT_FALSE(s.pending());
  EXPECT_TRUE(log.contains("Settings written again"));
  s.flush();   // nothing new
  EXPECT_EQ(written, 1);
  px::Settings reread;
  reread.load(file);
  EXPECT_EQ(reread.getInt("myCoin"), 220);
  EXPECT_EQ(reread.getString("username"), "x");
}

// A file of three keys whose middle one cannot be read: the other two are kept, the file stays
// in use, and a copy of it is kept aside for the value the next write drops.
TEST_F(SettingsTest, AValueThatCannotBeReadFallsBackAloneAndTheRestIsKept) {
  const struct {
    const char* value;
    const char* why;
  } cases[] = {
      {"5.5", "a fraction"},
      {"250.0", "a fraction"},
      {"2147483648", "out of range"},
      {"-2147483649", "out of range"},
      {"18446744073709551615", "out of range"},
      {R"({"a": {"b": [1, 2]}, "myCoin": 7})", "an object"},
      {"[1, [2], {\"username\": \"x\"}]", "a list"},
      {"true", "a boolean"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::string bytes =
        std::string(R"({"username": "سارا", "myCoin": )") + c.value + R"(, "MaxLevel": 12, "PriviuseLevel": 13})";
    writeRaw(bytes);
    px::log::Capture log;
    px::Settings s;
    EXPECT_FALSE(s.load(file));
    EXPECT_EQ(s.getInt("myCoin", -1), -1);
    EXPECT_EQ(s.dumpJson(), R"({"MaxLevel":12,"PriviuseLevel":13,"username":"سارا"})");
    EXPECT_TRUE(log.contains("Settings: value of myCoin (" + std::string(c.why) + ") cannot be read, default used"));
    EXPECT_EQ(px::files::readAll(file), bytes);
    const auto aside = others();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind("settings.json.corrupt-", 0), 0u) << aside[0];
    EXPECT_EQ(px::files::readAll(dir / aside[0]), bytes);
    // The next write keeps every readable key.
    s.setInt("Rated", 1);
    s.flush();
    px::Settings reread;
    EXPECT_TRUE(reread.load(file));
    EXPECT_EQ(reread.dumpJson(), R"({"MaxLevel":12,"PriviuseLevel":13,"Rated":1,"username":"سارا"})");
  }
}

// A file that is not a settings file, or breaks part-way, is moved aside; what came before the
// break is still used, except a value the break may have cut short.
TEST_F(SettingsTest, AnUnreadableFileIsKeptAsideAndWhatCameBeforeTheBreakIsUsed) {
  const struct {
    const char* name;
    std::string bytes;
    const char* kept;   // the store after loading
    const char* why;
  } cases[] = {
      {"empty file", "", "{}", "empty"},
      {"not an object", "[1,2,3]", "{}", "not a JSON object"},
      {"a bare string", R"("myCoin")", "{}", "not a JSON object"},
      {"binary garbage", std::string("\x00\x01\x89PNG\r\n\x1a\n", 10), "{}", "not JSON"},
      {"broken after a value", R"({"myCoin": 5,)", R"({"myCoin":5})", "broken at byte"},
      {"cut inside a number", R"({"username": "x", "myCoin": 12)", R"({"username":"x"})", "broken at byte"},
      {"cut inside a string", R"({"myCoin": 12, "username": "sa)", R"({"myCoin":12})", "broken at byte"},
      {"garbage in the middle", R"({"myCoin": 40, "MaxLevel": 3 %%%% "username": "x"})", R"({"MaxLevel":3,"myCoin":40})",
       "broken at byte"},
      {"invalid UTF-8 in the middle", "{\"myCoin\": 9, \"username\": \"\xff\xfe\", \"MaxLevel\": 2}",
       R"({"myCoin":9})", "broken at byte"},
      {"beyond any number", R"({"username": "x", "myCoin": 1e400, "MaxLevel": 2})", R"({"username":"x"})",
       "broken at byte"},
      {"cut after a number and a space", "{\"myCoin\": 5 ", "{}", "broken at byte"},
      {"a bad value then the break", R"({"myCoin": 1.5, "MaxLevel": 4, "Rated)", R"({"MaxLevel":4})",
       "broken at byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    writeRaw(c.bytes);
    px::log::Capture log;
    px::Settings s;
    EXPECT_FALSE(s.load(file));
    EXPECT_EQ(s.dumpJson(), c.kept);
    EXPECT_FALSE(fs::exists(file));
    const auto aside = others();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind("settings.json.corrupt-", 0), 0u) << aside[0];
    EXPECT_EQ(px::files::readAll(dir / aside[0]), c.bytes);
    EXPECT_TRUE(log.contains("Settings file unreadable, kept as " + aside[0]));
    EXPECT_TRUE(log.contains(std::string("Settings: settings.json ") + c.why));
    // What was read comes back into a new file with the next write, even with nothing changed
    // since: the old file is no longer there to hold it.
    s.flush();
    px::Settings again;
    EXPECT_TRUE(again.load(file) || std::string(c.kept) == "{}");
    EXPECT_EQ(again.dumpJson(), c.kept);
  }
}

TEST_F(SettingsTest, AnEarlierCorruptCopyIsNeverOverwritten) {
  for (const char* bytes : {"first garbage", "second garbage", "third garbage"}) {
    writeRaw(bytes);
    px::Settings s;
    s.load(file);
  }
  auto aside = others();
  ASSERT_EQ(aside.size(), 3u);
  std::vector<std::string> contents;
  for (const auto& n : aside) contents.push_back(*px::files::readAll(dir / n));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first garbage", "second garbage", "third garbage"}));
}

TEST_F(SettingsTest, StoreStartsOverAfterACorruptFileAndPersists) {
  writeRaw("not json");
  px::Settings s;
  s.load(file);
  s.setInt("myCoin", 3);
  s.flush();
  px::Settings reread;
  EXPECT_TRUE(reread.load(file));
  EXPECT_EQ(reread.getInt("myCoin"), 3);
}

TEST_F(SettingsTest, InvalidUtf8IsStoredAsReplacementCharacters) {
  px::Settings s;
  s.load(file);
  s.setString("OtherUserName", "a\xff" "b");
  EXPECT_EQ(s.getString("OtherUserName"), "a\xEF\xBF\xBD" "b");
  s.flush();
  px::Settings reread;
  EXPECT_TRUE(reread.load(file));
  EXPECT_EQ(reread.getString("OtherUserName"), "a\xEF\xBF\xBD" "b");
}

TEST_F(SettingsTest, WithoutAFileEverythingStaysInMemory) {
  px::Settings s;
  s.setInt("myCoin", 5);
  s.flush();
  EXPECT_EQ(s.getInt("myCoin"), 5);
  EXPECT_TRUE(others().empty());
}

TEST_F(SettingsTest, DumpEscapesStrings) {
  px::Settings s;
  s.setString("b", "say \"hi\"\nbye");
  s.setInt("a", -1);
  EXPECT_EQ(s.dumpJson(), R"({"a":-1,"b":"say \"hi\"\nbye"})");
}

}  // namespace
