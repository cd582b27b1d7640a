#pragma once
// The one sound controller of a run: effects by name, one of two music tracks, vibration, and
// the music, effects and vibration switches. The first screen's controller survives every screen
// change; a later screen's copy removes itself.
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

// An audio player on an object: one-shot effects, and the device's music channel.
class SoundPlayer : public px::Component {
 public:
  std::string clip;
  bool loop = true;   // music tracks are loops
  void playOneShot(const std::string& effect);
  // Plays `clip` on the music channel; a paused track resumes.
  void play();
  void pause();
};

class SoundManager : public px::Component {
 public:
  static px::Registration<SoundManager> instance;

  bool MusicOn = true;
  bool VibrateOn = true;
  bool SoundEffectsON = true;

  std::string soundTap, soundWin, soundBonous, soundFindWord, soundRepeatedWord, soundCoin, soundHandShake,
      soundAlert, soundLose, soundSendMessage, soundReciveMessage, soundWrongWord;
  std::string music1, music2;

  px::Ref<SoundPlayer> AudioPlayer;
  px::Ref<SoundPlayer> musicPlayer;
  px::ObjRef backgroundMusic;

  void awake() override;
  void start() override;
  void onDestroy() override;

  void PlaySound(std::string_view type, bool alwaysPlay);
  // PlaySound(type, false) on the run's controller; nothing while there is none.
  static void Play(px::Engine& engine, std::string_view type);
  void CheckMusicOnOff();
  void Vibrate();

  // The clip of an effect name, or nullptr for a name that is not one (exact case).
  const std::string* clipFor(std::string_view type) const;

 private:
  bool removed_ = false;
};

// Adds the sound controller with its music player to the current screen, clips set. Every
// screen carries one so that whichever screen a run starts on has sound.
px::GameObject& addSoundManager(px::Engine& engine);

// Switch colours: white, opaque when on, 100/255 when off.
px::Color switchTint(bool on);

// The music and effects switches of a settings panel, for the screens that show one. The two
// objects carry the switch buttons' images.
struct SoundSwitches {
  px::Engine& engine;
  px::ObjRef musicBTN;
  px::ObjRef SoundBTN;
  void MusicOnOff();
  void SoundeffectsOnOff();
  void CheckMusicSound();
};

}  // namespace pellix
