// The sound controller: effect names, switches, music track and its life across screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "shell_fixture.h"

namespace pellix {
namespace {

using testing::kFrame;
using testing::ShellFixture;

using Strings = std::vector<std::string>;

struct SoundTest : ShellFixture {
  SoundManager& sound() {
    engine->step(kFrame);   // the controller takes its players when its first screen starts
    SoundManager* sm = SoundManager::instance.get(*engine);
    EXPECT_NE(sm, nullptr);
    return *sm;
  }
  // The two switch buttons of a settings panel on the current screen.
  SoundSwitches panel() {
    SoundSwitches s{*engine, {}, {}};
    for (const char* name : {"musicBTN", "SoundBTN"}) {
      px::GameObject& g = engine->createObject(name);
      g.addComponent<px::Image>();
      g.addComponent<px::Button>();
      (std::string(name) == "musicBTN" ? s.musicBTN : s.SoundBTN) = &g;
    }
    return s;
  }
  static float alpha(const px::ObjRef& button) { return button->getComponent<px::Image>()->color.a; }
  std::size_t soundManagers() {
    std::size_t n = 0;
    for (px::GameObject* r : engine->roots()) n += r->getComponent<SoundManager>() != nullptr;
    return n;
  }
};

TEST_F(SoundTest, OnlyTheTwelveNamesInTheirExactCasePlay) {
  engine->loadSceneNow("Velora");
  SoundManager& sm = sound();
  const std::pair<const char*, const char*> names[] = {
      {"Tap", "tap"},   {"FindWord", "findword"}, {"ReapeatedWord", "repeatedword"}, {"Coin", "coin"},
      {"Bonous", "bonus"}, {"Win", "win"},        {"HandShake", "handshake"},         {"Lose", "lose"},
      {"Alert", "alert"},  {"SendMessage", "sendmessage"}, {"ReceiveMessage", "recivemessage"},
      {"WrongWord", "wrongword"}};
  Strings expected;
  for (auto [name, clip] : names) {
    sm.PlaySound(name, false);
    expected.push_back(clip);
  }
  EXPECT_EQ(audio().effects, expected);
  for (const char* other : {"tap", "TAP", "bonus", "Bonus", "RepeatedWord", "reapeatedword", "ReciveMessage",
                            "Tap ", "", "Music", "wrongword"}) {
    sm.PlaySound(other, false);
    sm.PlaySound(other, true);
  }
  EXPECT_EQ(audio().effects, expected) << "other names play nothing";
}

TEST_F(SoundTest, EffectsOffIsSilentButItsOwnTapSoundsFirst) {
  engine->loadSceneNow("Velora");
  SoundManager& sm = sound();
  SoundSwitches sw = panel();
  const bool musicBefore = audio().musicPlaying;
  ASSERT_TRUE(musicBefore);

  sw.SoundeffectsOnOff();   // Tap while still on, then off
  EXPECT_FALSE(sm.SoundEffectsON);
  EXPECT_EQ(audio().effects, Strings{"tap"});
  EXPECT_FLOAT_EQ(alpha(sw.SoundBTN), 100.f / 255.f);
  sm.PlaySound("Win", false);
  sw.MusicOnOff();          // its Tap is silent too, the music still switches
  sw.MusicOnOff();
  EXPECT_EQ(audio().effects, Strings{"tap"});
  EXPECT_TRUE(audio().musicPlaying);
  sm.PlaySound("Coin", true);   // always-play passes the switch
  EXPECT_EQ(audio().effects, (Strings{"tap", "coin"}));

  sw.SoundeffectsOnOff();   // back on: the Tap came while it was off
  EXPECT_TRUE(sm.SoundEffectsON);
  EXPECT_EQ(audio().effects, (Strings{"tap", "coin"}));
  EXPECT_FLOAT_EQ(alpha(sw.SoundBTN), 1.f);
  sm.PlaySound("Win", false);
  EXPECT_EQ(audio().effects.back(), "win");
}

TEST_F(SoundTest, MusicSwitchPausesAndResumesWithATap) {
  engine->loadSceneNow("Velora");
  SoundManager& sm = sound();
  SoundSwitches sw = panel();
  sw.MusicOnOff();
  EXPECT_FALSE(sm.MusicOn);
  EXPECT_FALSE(audio().musicPlaying);
  EXPECT_FLOAT_EQ(alpha(sw.musicBTN), 100.f / 255.f);
  EXPECT_FLOAT_EQ(alpha(sw.SoundBTN), 1.f) << "the other switch is not touched";
  sw.MusicOnOff();
  EXPECT_TRUE(audio().musicPlaying);
  EXPECT_FLOAT_EQ(alpha(sw.musicBTN), 1.f);
  EXPECT_EQ(audio().effects, (Strings{"tap", "tap"}));
}

TEST_F(SoundTest, SwitchesAndTrackHoldOnTheNextScreenAndTheSecondControllerGoes) {
  engine->loadSceneNow("Velora");
  SoundManager& first = sound();
  const std::string track = audio().music;
  SoundSwitches home = panel();
  home.MusicOnOff();
  home.SoundeffectsOnOff();
  first.VibrateOn = false;

  TransitionPage::instance.get(*engine)->LoadScene("Offline", 0.8f);
  timeOfSwitch(2);
  engine->step(kFrame);   // the newcomer's removal takes effect at the end of a frame
  ASSERT_EQ(engine->sceneName(), "Offline");
  EXPECT_EQ(SoundManager::instance.get(*engine), &first);
  EXPECT_EQ(soundManagers(), 1u);
  EXPECT_FALSE(first.MusicOn);
  EXPECT_FALSE(first.SoundEffectsON);
  EXPECT_FALSE(audio().musicPlaying);
  EXPECT_EQ(audio().music, track);
  ASSERT_NE(engine->find("backgroundMusic"), nullptr);

  // The game screen's panel shows the switches as they were left.
  SoundSwitches game = panel();
  game.CheckMusicSound();
  EXPECT_FLOAT_EQ(alpha(game.musicBTN), 100.f / 255.f);
  EXPECT_FLOAT_EQ(alpha(game.SoundBTN), 100.f / 255.f);
  game.MusicOnOff();
  EXPECT_TRUE(audio().musicPlaying);
  EXPECT_EQ(audio().music, track);
  first.Vibrate();
  EXPECT_EQ(audio().vibrations, 0);

  // A new run starts with everything on again.
  startEngine(7);
  engine->loadSceneNow("Offline");
  SoundManager& fresh = sound();
  EXPECT_TRUE(fresh.MusicOn && fresh.SoundEffectsON && fresh.VibrateOn);
  EXPECT_TRUE(audio().musicPlaying);
  fresh.Vibrate();
  EXPECT_EQ(audio().vibrations, 1);
}

TEST_F(SoundTest, TrackOneInTwoRunsOutOfThree) {
  constexpr int kRuns = 600;
  int first = 0;
  for (int seed = 0; seed < kRuns; ++seed) {
    startEngine(static_cast<std::uint64_t>(seed));
    engine->loadSceneNow("Loading");
    sound();
    const std::string track = audio().music;
    ASSERT_TRUE(track == "music1" || track == "music2") << track;
    first += track == "music1";
    // The same seed picks the same track.
    if (seed < 5) {
      startEngine(static_cast<std::uint64_t>(seed));
      engine->loadSceneNow("Velora");
      sound();
      EXPECT_EQ(audio().music, track);
    }
  }
  // Two thirds of 600 is 400; the binomial spread is about 11.5.
  EXPECT_NEAR(first, 400, 50);
}

}  // namespace
}  // namespace pellix
