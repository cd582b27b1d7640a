// Reminder notifications: the seven of a start, and the file-backed schedule that the next start
// replaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/files.h"
#include "platform/notifications_file.h"
#include "platform/mixer/mixer_audio.h"
#include "app/desktop_services.h"
#include "shell/loading_page.h"
#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace pellix {
namespace {

using testing::ShellFixture;

struct NotificationsTest : ShellFixture {
  fs::path dir;
  fs::path file;
  void SetUp() override {
    ShellFixture::SetUp();
    char pattern[] = "/tmp/pellix-notif-XXXXXX";
    dir = mkdtemp(pattern);
    file = dir / "notifications.json";
  }
  void TearDown() override {
    ShellFixture::TearDown();
    fs::remove_all(dir);
  }
  // One start of the game on the shared data folder, to the home screen.
  px::FileNotifications& startGame(std::uint64_t seed, px::DateTime at) {
    startEngine(seed);
    engine->setStartDateTime(at);
    engine->dataDir = dir;
    px::Engine* e = engine.get();
    engine->setNotifications(std::make_unique<px::FileNotifications>(file, [e] { return e->now(); }));
    engine->loadSceneNow(kFirstScreen);
    return dynamic_cast<px::FileNotifications&>(engine->notifications());
  }
  std::vector<px::FileNotifications::Entry> onDisk() { return px::FileNotifications(file, nullptr).pending(); }
};

const std::set<std::string> kTexts{"یه سر بزن ، سکه رایگان بگیر !!", "مراحل جذاب Pellix منتظر تو هستن ، یه سر بزن !!",
                                   "دلتنگتیم !! بیا Pellixت رو پر از سکه کن "};

void expectTheSeven(const std::vector<px::FileNotifications::Entry>& got, px::DateTime leftAt) {
  struct Row {
    int days;
    const char* icon;
    px::Color color;
  };
  const px::Color blue{0, 0, 1, 1};
  const px::Color yellow{1, 0.92156863f, 0.015686275f, 1};
  const Row rows[] = {{2, "bell", blue},    {5, "heart", yellow}, {12, "bell", yellow}, {20, "heart", yellow},
                      {30, "bell", yellow}, {45, "heart", yellow}, {60, "star", yellow}};
  ASSERT_EQ(got.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const auto& e = got[i];
    EXPECT_EQ(e.plan.delaySeconds, rows[i].days * 86400.0);
    EXPECT_EQ(e.plan.smallIcon, rows[i].icon);
    EXPECT_EQ(e.plan.iconColor, rows[i].color);
    EXPECT_EQ(e.plan.title, "Pellix");
    EXPECT_TRUE(kTexts.count(e.plan.text)) << e.plan.text;
    EXPECT_EQ(e.scheduledAt, leftAt);
    EXPECT_EQ(e.due, leftAt.addHours(24.0 * rows[i].days));
  }
}

TEST_F(NotificationsTest, ASecondStartReplacesTheSevenOfTheFirst) {
  const px::DateTime first = *px::DateTime::make(2026, 12, 1, 9, 0, 0);
  px::log::Capture log;
  auto& n1 = startGame(1, first);
  engine->advance(3.85);
  EXPECT_TRUE(n1.pending().empty()) << "planned only when the loading screen is left";
  engine->advance(0.1);
  ASSERT_EQ(engine->sceneName(), "Velora");
  const px::DateTime leftAt = n1.pending().at(0).scheduledAt;
  EXPECT_NEAR(leftAt - first, 3.9, 1.0 / 60 + 1e-6);
  expectTheSeven(onDisk(), leftAt);
  int logged = 0;
  for (const auto& l : log.lines()) logged += l.rfind("Notification scheduled: ", 0) == 0;
  EXPECT_EQ(logged, 7);

  // The same day, another start: exactly seven pending, all of the second start.
  const px::DateTime second = *px::DateTime::make(2026, 12, 1, 17, 30, 0);
  startGame(2, second);
  engine->advance(4);
  const auto now = onDisk();
  ASSERT_EQ(now.size(), 7u);
  expectTheSeven(now, now[0].scheduledAt);
  EXPECT_NEAR(now[0].scheduledAt - second, 3.9, 1.0 / 60 + 1e-6);
  // The first reminder is 48 hours after leaving, a blue bell; ids never repeat across starts.
  EXPECT_EQ(now[0].due - now[0].scheduledAt, 48 * 3600.0);
  EXPECT_GT(now[0].id, 7);
}

TEST_F(NotificationsTest, AnUnusableFileIsKeptAsideAndTheScheduleStartsEmpty) {
  const char* broken[] = {
      "not json at all",
      "[1, 2, 3]",
      R"({"notifications": 3})",
      R"({"notifications": [{"id": 1, "title": "Pellix"}]})",
      R"({"notifications": [{"id": 1, "title": "P", "text": "t", "smallIcon": "bell", "iconColor": [0,0,1,1],
          "delaySeconds": 10, "scheduledAt": "2026-02-30 10:00:00", "due": "2026-03-01 10:00:00"}]})",
  };
  for (const char* bytes : broken) {
    SCOPED_TRACE(bytes);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(px::files::writeAtomic(file, bytes, nullptr));
    px::log::Capture log;
    px::FileNotifications n(file, nullptr);
    EXPECT_TRUE(n.pending().empty());
    EXPECT_TRUE(log.contains("Notifications file unreadable"));
    // The broken file is kept, byte for byte, beside the new one.
    int aside = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
      if (f.path().filename().string().rfind("notifications.json.corrupt-", 0) == 0) {
        ++aside;
        EXPECT_EQ(px::files::readAll(f.path()), std::string(bytes));
      }
    }
    EXPECT_EQ(aside, 1);
    n.schedule({3600, "Pellix", "t", "star", {1, 1, 1, 1}});
    EXPECT_EQ(onDisk().size(), 1u);
  }
}

TEST_F(NotificationsTest, AFailedWriteKeepsTheScheduleForTheNextOne) {
  px::FileNotifications n(file, [] { return *px::DateTime::make(2026, 1, 1); });
  n.schedule({60, "Pellix", "a", "bell", {0, 0, 1, 1}});
  px::log::Capture log;
  px::files::injectWriteFault(px::WriteFault::DiskFull, 10);
  n.schedule({120, "Pellix", "b", "clock", {0, 0, 1, 1}});
  EXPECT_TRUE(log.contains("Notifications file not written"));
  EXPECT_EQ(onDisk().size(), 1u);   // the old file is untouched
  n.schedule({180, "Pellix", "c", "nonsense", {0, 0, 1, 1}});
  const auto saved = onDisk();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].plan.text, "b");
  EXPECT_EQ(saved[2].plan.smallIcon, "bell");   // an unknown icon falls back, logged
  EXPECT_TRUE(log.contains("Notification icon unknown: nonsense"));
  n.cancelAll();
  EXPECT_TRUE(onDisk().empty());
}

TEST_F(NotificationsTest, TheGameKeepsItsScheduleInTheDataFolderAndRecordsHeadlessSound) {
  startEngine(3);
  engine->dataDir = dir;
  installDesktopServices(*engine, true);
  EXPECT_EQ(dynamic_cast<px::MixerAudio*>(&engine->audio()), nullptr) << "headless runs open no audio device";
  engine->loadSceneNow(kFirstScreen);
  engine->advance(4);
  EXPECT_EQ(engine->sceneName(), "Velora");
  EXPECT_EQ(onDisk().size(), 7u);
  EXPECT_FALSE(audio().music.empty());
}

}  // namespace
}  // namespace pellix
