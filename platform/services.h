#pragma once
// What the game asks of the device beyond drawing and input: sound, the browser, the clipboard,
// the share sheet and reminder notifications. Headless runs record every call so tests can read them.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/math.h"

namespace px {

class Engine;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // One-shot effect; mixes over effects still playing.
  virtual void playEffect(const std::string& clip) = 0;
  virtual void setMusic(const std::string& clip) = 0;
  virtual void playMusic() = 0;     // a paused track resumes
  virtual void pauseMusic() = 0;
  // A looping sound of a sound source; returns a channel id for stopLoop.
  virtual int playLoop(const std::string& clip) = 0;
  virtual void stopLoop(int id) = 0;
  virtual void vibrate() = 0;
};

class RecordingAudio : public AudioDevice {
 public:
  void playEffect(const std::string& clip) override { effects.push_back(clip); }
  void setMusic(const std::string& clip) override { music = clip; }
  void playMusic() override { musicPlaying = true; }
  void pauseMusic() override { musicPlaying = false; }
  int playLoop(const std::string& clip) override {
    loops.push_back(clip);
    return static_cast<int>(loops.size());
  }
  void stopLoop(int) override { ++loopsStopped; }
  void vibrate() override { ++vibrations; }

  std::vector<std::string> effects;
  std::vector<std::string> loops;
  std::string music;
  bool musicPlaying = false;
  int loopsStopped = 0;
  int vibrations = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void render(Engine& engine) = 0;
  // A new screen's objects are built (at the end of the frame that changed screens, before any of
  // them has started): the renderer may read the screen's pictures ahead.
  virtual void screenBuilt(Engine&) {}
  // Writes the last drawn frame as PNG; false with a reason when it cannot.
  virtual bool screenshot(const std::filesystem::path& file, std::string* error) = 0;
};

struct NotificationPlan {
  double delaySeconds = 0;
  std::string title;
  std::string text;
  std::string smallIcon;   // bell, clock, event, heart, message or star
  Color iconColor;
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;
  virtual void openUrl(const std::string& url) = 0;
  virtual void setClipboard(const std::string& text) = 0;
};

class RecordingSystem : public SystemServices {
 public:
  void openUrl(const std::string& url) override { urls.push_back(url); }
  void setClipboard(const std::string& text) override { clipboard = text; }

  std::vector<std::string> urls;
  std::string clipboard;
};

// Local reminder notifications.
class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual void cancelAll() = 0;
  virtual void schedule(const NotificationPlan& plan) = 0;
  // cancelAll() and then schedule() of each, in one go where the backend can.
  virtual void replaceAll(const std::vector<NotificationPlan>& plans) {
    cancelAll();
    for (const NotificationPlan& p : plans) schedule(p);
  }
};

class RecordingNotifications : public Notifications {
 public:
  void cancelAll() override { pending.clear(); }
  void schedule(const NotificationPlan& plan) override { pending.push_back(plan); }
  std::vector<NotificationPlan> pending;
};

}  // namespace px
