// Sound through SDL2_mixer on the dummy audio driver: nothing is heard, everything is mixed. The
// game itself never opens that driver (openAudio gives the recording stand-in for it).
#include "platform/mixer/mixer_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/log.h"
#include "platform/package.h"

namespace px {
namespace {

struct MixerTest : ::testing::Test {
  void SetUp() override {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    log::setStderr(false);
  }
  void TearDown() override { log::setStderr(true); }
};

TEST_F(MixerTest, EveryShippedClipLoadsAndEffectsMixOverEachOther) {
  log::Capture log;
  auto mixer = MixerAudio::open();
  ASSERT_NE(mixer, nullptr) << "the dummy driver opens";
  int clips = 0;
  for (const auto& f : std::filesystem::directory_iterator(packageDir() / "assets" / "sounds")) {
    const std::string name = f.path().stem().string();
    if (name.rfind("music", 0) == 0) continue;
    mixer->playEffect(name);
    ++clips;
  }
  EXPECT_EQ(clips, 12);
  EXPECT_FALSE(log.contains("not loaded")) << "every clip decodes";
  EXPECT_EQ(mixer->effects.size(), 12u);
  // Each effect takes its own channel and cuts no other short, even with more at once than the
  // mixer first had channels for. The win chime lasts well over a second, so none has ended yet.
  for (int i = 0; i < 20; ++i) mixer->playEffect("win");
  EXPECT_GE(mixer->channelsPlaying(), 20);
}

TEST_F(MixerTest, MusicPausesAndResumesAndLoopsStopByTheirId) {
  auto mixer = MixerAudio::open();
  ASSERT_NE(mixer, nullptr);
  mixer->setMusic("music1");
  EXPECT_FALSE(mixer->musicAudible());
  mixer->playMusic();
  EXPECT_TRUE(mixer->musicAudible());
  mixer->pauseMusic();
  EXPECT_FALSE(mixer->musicAudible());
  EXPECT_FALSE(mixer->musicPlaying);
  mixer->playMusic();
  EXPECT_TRUE(mixer->musicAudible());
  mixer->setMusic("music2");   // a new track while playing goes on playing
  EXPECT_TRUE(mixer->musicAudible());
  EXPECT_EQ(mixer->music, "music2");

  const int a = mixer->playLoop("tap");
  const int b = mixer->playLoop("coin");
  EXPECT_EQ(mixer->channelsPlaying(), 2);
  mixer->stopLoop(a);
  EXPECT_EQ(mixer->channelsPlaying(), 1);
  mixer->stopLoop(b);
  mixer->stopLoop(b);
  EXPECT_EQ(mixer->channelsPlaying(), 0);
}

TEST_F(MixerTest, MissingOrStrangeClipsAreLoggedAndRecorded) {
  auto mixer = MixerAudio::open();
  ASSERT_NE(mixer, nullptr);
  log::Capture log;
  for (const char* name : {"no-such-clip", "../../data/db_tessaro", "/etc/passwd", ""}) {
    mixer->playEffect(name);
    mixer->playEffect(name);
  }
  mixer->setMusic("../music1");
  mixer->playMusic();
  EXPECT_EQ(mixer->channelsPlaying(), 0);
  EXPECT_FALSE(mixer->musicAudible());
  EXPECT_EQ(mixer->effects.size(), 8u);
  EXPECT_TRUE(log.contains("Sound clip not loaded: no-such-clip"));
  EXPECT_TRUE(log.contains("Sound clip name refused: ../../data/db_tessaro"));
  EXPECT_TRUE(log.contains("Music name refused: ../music1"));
  int missing = 0;
  for (const auto& l : log.lines()) missing += l.find("no-such-clip") != std::string::npos;
  EXPECT_EQ(missing, 1) << "reported once, not on every play";
  mixer->vibrate();
  EXPECT_EQ(mixer->vibrations, 1);
}

TEST_F(MixerTest, NoAudioDeviceFallsBackToTheRecordingStandIn) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  log::Capture log;
  auto audio = openAudio();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(dynamic_cast<MixerAudio*>(audio.get()), nullptr);
  EXPECT_NE(dynamic_cast<RecordingAudio*>(audio.get()), nullptr);
  EXPECT_TRUE(log.contains("sound goes to the recording stand-in"));
  EXPECT_EQ(log.lines().size(), 1u) << "one line says it, quietly";
  audio->playEffect("tap");
}

// Headless runs and tests ask for the dummy driver, which plays nothing: it is never opened, so
// no audio thread is started for an exit to wait on.
TEST_F(MixerTest, TheDummyDriverIsNeverOpened) {
  log::Capture log;
  auto audio = openAudio();
  EXPECT_EQ(dynamic_cast<MixerAudio*>(audio.get()), nullptr);
  EXPECT_NE(dynamic_cast<RecordingAudio*>(audio.get()), nullptr);
  EXPECT_TRUE(log.contains("recording stand-in"));
  EXPECT_FALSE(log.contains("Audio on")) << "no device opened";
}

// A mixer that goes stops its sounds and leaves the device open: closing would wait for the
// audio thread, and the next mixer plays on the same device without opening it again.
TEST_F(MixerTest, AMixerThatGoesLeavesTheDeviceToTheNext) {
  {
    auto first = MixerAudio::open();
    ASSERT_NE(first, nullptr);
    first->playEffect("win");
    EXPECT_GE(first->channelsPlaying(), 1);
  }
  log::Capture log;
  auto second = MixerAudio::open();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(log.contains("Audio on")) << "the open device is taken over";
  EXPECT_EQ(second->channelsPlaying(), 0) << "the first mixer's sounds went with it";
  second->playEffect("win");
  EXPECT_GE(second->channelsPlaying(), 1);
}

}  // namespace
}  // namespace px
