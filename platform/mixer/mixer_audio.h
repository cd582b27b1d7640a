#pragma once
// Sound on the desktop through SDL2_mixer. Clips are files under assets/sounds/, named without
// their extension (.ogg, else .wav). Every call is also recorded as RecordingAudio records it,
// so the automation driver and tests see what was played even on the dummy audio driver.
#include <memory>
#include <string>

#include "platform/services.h"

namespace px {

class MixerAudio : public RecordingAudio {
 public:
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  // Opens the audio device, or takes the one an earlier mixer left open (a device of another
  // driver than SDL_AUDIODRIVER names is closed first); nothing (with the reason in why) when
  // none opens. What the audio libraries print while they look for a device goes to the log
  // file. A mixer that goes stops its sounds and leaves the device open for the process's life.
  static std::unique_ptr<MixerAudio> open(std::string* why = nullptr);

  void playEffect(const std::string& clip) override;
  void setMusic(const std::string& clip) override;
  void playMusic() override;
  void pauseMusic() override;
  int playLoop(const std::string& clip) override;
  void stopLoop(int id) override;
  void vibrate() override;

  // Channels sounding right now, music excluded.
  int channelsPlaying() const;
  bool musicAudible() const;

  struct Clips;

 private:
  MixerAudio();
  std::unique_ptr<Clips> clips_;
};

// The mixer when an audio device opens, else the recording stand-in (logged, never fatal). The
// dummy driver (SDL_AUDIODRIVER=dummy, as in headless runs and tests) is never opened: it would
// play nothing, and the stand-in records the same calls.
std::unique_ptr<AudioDevice> openAudio();

}  // namespace px
