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

  // Opens the audio device; nothing (with the reason in why) when none opens. What the audio
  // libraries print while they look for a device goes to the log file, not the terminal.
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

// The mixer when an audio device opens, else the recording stand-in (logged, never fatal).
std::unique_ptr<AudioDevice> openAudio();

}  // namespace px
