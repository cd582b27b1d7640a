#pragma once
// The engine: one world of objects, the current screen, and the frame loop that drives
// components, contacts, delayed calls, routines and tweens on a virtual clock.
//
// Order of work within a frame (step):
//   1. clock advance        5. begin-contacts          9. tweens
//   2. pointer and keys     6. update() of components  10. drawing
//      (clicks, drags)      7. delayed/repeating calls 11. end-of-frame routines
//   3. finished requests    8. routines (time, frame)  12. destroys, settings flush,
//   4. start() of new components                           screen change
// Input first so a click's effects are seen by this frame's updates; the pointer takes one queued
// event a frame (Input::queuePointer), so each is seen by its own frame's contacts and updates;
// contacts use positions of the last drawn frame, as the player saw them; tweens after routines so values set by a routine
// this frame are the tween's start; destruction and screen changes at the very end so nothing
// that runs in a frame ever sees an object vanish under it. Drawing changes nothing the other
// steps read: a renderer may leave out a frame that shows nothing new, and a headless run draws
// only when a frame is asked for. The settings file is written on a thread of its own, so a frame
// that changes a setting never waits for the disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/random.h"
#include "platform/routine.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/tween.h"

namespace px {

class TriggerArea;
class Button;
class TextInput;

// Work that completes in the background and is handed back to the main loop (HTTP replies).
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // Completes, on the calling (main) thread, whatever has finished, in order of arrival.
  virtual void poll() = 0;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Clock. time() is game time in seconds since the engine started.
  double time() const { return time_; }
  float deltaTime() const { return static_cast<float>(dt_); }
  std::uint64_t frameCount() const { return frame_; }
  double maxFrameDuration = 0.25;   // a pause or a debugger stop is not a giant step
  // Local date and time: the start value moves with game time.
  DateTime now() const { return start_.addSeconds(time_); }
  void setStartDateTime(DateTime t) { start_ = t.addSeconds(-time_); }
  // The same clock in UTC: local time less the machine's offset, read once at the start (tests
  // set it, so that a date in another time zone does not hang on the machine's).
  DateTime utcNow() const { return now().addSeconds(-utcOffsetSeconds_); }
  void setUtcOffsetSeconds(int seconds) { utcOffsetSeconds_ = seconds; }

  Random& random() { return random_; }
  Settings& settings() { return settings_; }
  Input& input() { return input_; }
  Camera& camera() { return camera_; }
  TweenSystem& tweens() { return tweens_; }
  Scheduler& scheduler() { return scheduler_; }
  AudioDevice& audio() { return *audio_; }
  void setAudio(std::unique_ptr<AudioDevice> a) { audio_ = std::move(a); }
  SystemServices& system() { return *system_; }
  void setSystem(std::unique_ptr<SystemServices> s) { system_ = std::move(s); }
  Notifications& notifications() { return *notifications_; }
  void setNotifications(std::unique_ptr<Notifications> n) { notifications_ = std::move(n); }
  Renderer* renderer() { return renderer_.get(); }
  void setRenderer(std::unique_ptr<Renderer> r) { renderer_ = std::move(r); }
  HttpClient* http() { return http_; }
  void setHttp(HttpClient* h) { http_ = h; }
  void addBackgroundWork(BackgroundWork* w) { background_.push_back(w); }
  void removeBackgroundWork(BackgroundWork* w);
  std::filesystem::path dataDir;

  // State of the layers above that is this engine's alone (one value of each type, made on first
  // use and gone with the engine), where a static would be shared by every engine of the process.
  template <class T>
  T& local() {
    std::shared_ptr<void>& slot = locals_[&kLocalKey<T>];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Objects.
  GameObject& createObject(std::string name, GameObject* parent = nullptr);
  // A copy of a template under parent (or at the root), at a world position, unrotated.
  GameObject& instantiate(const Prefab& prefab, GameObject* parent, Vec3 worldPosition);
  GameObject& instantiate(const Prefab& prefab, GameObject* parent);
  // Removes the object with its children at the end of the frame.
  void destroy(GameObject& obj);
  // Removes every child of parent, the last first; each is hidden at once, so the old children are
  // never drawn beside new ones made in the same frame.
  void destroyChildren(GameObject& parent);
  bool alive(ObjectKey key) const;
  GameObject* object(ObjectKey key) const;
  // First active object with that name, depth-first over the screen's roots in order.
  GameObject* find(std::string_view name);
  // Keeps a root object (and its children) across screen changes.
  void dontDestroyOnLoad(GameObject& obj);
  const std::vector<GameObject*>& roots() const { return roots_; }
  std::size_t objectCount() const { return live_; }

  // Screens: names match without regard to letter case.
  using SceneBuilder = std::function<void(Engine&)>;
  void registerScene(std::string name, SceneBuilder build);
  bool hasScene(std::string_view name) const;
  // Replaces the current screen at the end of this frame.
  void loadScene(std::string_view name);
  // Replaces it now (start-up and tests, outside a frame).
  void loadSceneNow(std::string_view name);
  const std::string& sceneName() const { return sceneName_; }
  std::uint32_t sceneId() const { return sceneId_; }
  bool sceneChangePending() const { return pendingScene_.has_value(); }

  // One frame of dt seconds.
  void step(double dt);
  // Game time before a frame could change anything by itself (the next timer or timed routine):
  // 0 while a tween runs, a routine waits for a frame, or a start or screen change is pending.
  // Components' update() and replies still to come are not foreseen: a loop that sleeps caps it.
  double quietFor() const;
  // Runs frames of fixed length until `seconds` of game time have passed.
  void advance(double seconds, double frame = 1.0 / 60.0);

  // Drawing order: (sortingOrder, hierarchy order). Fills out with active objects in that order.
  void drawList(std::vector<GameObject*>& out);

  // Used by components.
  void registerTrigger(TriggerArea* t);
  void unregisterTrigger(TriggerArea* t);
  TimerId addTimer(Component* c, std::string name, double delay, double interval, std::function<void()> fn);
  void cancelTimers(const Component* c, std::string_view name);
  void cancelAllTimers(const Component* c);
  bool hasTimer(const Component* c, std::string_view name) const;
  void attachAwake(Component* c);

  // The button or input under a screen point, as the pointer would hit it (tests and the driver).
  GameObject* hitTest(Vec2 screen);
  // The screen rectangle of an object (centre and size in pixels).
  bool screenRect(const GameObject& obj, Vec2& centre, Vec2& sizePx) const;
  TextInput* focusedInput() const;

  // Root list upkeep for GameObject::setParent.
  void attachRoot(GameObject* g) { roots_.push_back(g); }
  void detachRoot(GameObject* g);

 private:
  template <class T>
  static constexpr char kLocalKey = 0;
  // First, so that it outlives the screens' objects when the engine goes.
  std::map<const void*, std::shared_ptr<void>> locals_;

  struct Slot {
    std::unique_ptr<GameObject> obj;
    std::uint32_t generation = 1;
  };
  struct Timer {
    std::uint64_t id;
    ObjectKey owner;
    const Component* comp;
    std::string name;
    double due;
    double interval;   // < 0: once
    std::function<void()> fn;
    bool cancelled = false;
  };
  struct Contact {
    ObjectKey a, b;
    friend bool operator==(const Contact&, const Contact&) = default;
    friend auto operator<=>(const Contact&, const Contact&) = default;
  };

  void runStarts();
  void runContacts();
  void runUpdates(double dt);
  void runTimers();
  void runPointer();
  void flushDestroyed();
  void releaseObject(GameObject* obj);
  void unloadScene();
  void buildScene(const std::string& key);
  void endBatch();
  void collect(GameObject* obj, std::vector<GameObject*>& out, bool activeOnly);

  double time_ = 0;
  double dt_ = 0;
  std::uint64_t frame_ = 0;
  DateTime start_;
  int utcOffsetSeconds_ = DateTime::systemUtcOffsetSeconds();
  Random random_;
  Settings settings_;
  Input input_;
  Camera camera_;
  Scheduler scheduler_;
  TweenSystem tweens_;
  std::unique_ptr<AudioDevice> audio_;
  std::unique_ptr<SystemServices> system_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<Renderer> renderer_;
  std::vector<BackgroundWork*> background_;
  HttpClient* http_ = nullptr;

  // Expires with the engine, so references kept past it read as gone (EngineLink).
  std::shared_ptr<const int> life_;
  friend class EngineLink;

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::vector<GameObject*> roots_;
  std::vector<GameObject*> destroyQueue_;
  std::size_t live_ = 0;

  struct SceneEntry {
    std::string name;
    SceneBuilder build;
  };
  std::map<std::string, SceneEntry> scenes_;   // by lower-case name
  std::string sceneName_;
  std::uint32_t sceneId_ = 0;
  std::uint32_t nextSceneId_ = 1;
  std::optional<std::string> pendingScene_;

  std::vector<Timer> timers_;
  std::uint64_t nextTimer_ = 1;
  std::vector<TriggerArea*> triggers_;
  std::vector<Contact> contacts_;
  std::vector<Component*> awakeBatch_;
  std::vector<std::pair<ObjectKey, Component*>> pendingStart_;
  int batchDepth_ = 0;

  // Pointer state of the event system.
  ObjectKey pressed_ = 0;
  ObjectKey dragTarget_ = 0;
  bool dragging_ = false;
  Vec2 pressPos_{};
  ObjectKey focused_ = 0;

  std::vector<GameObject*> scratch_;
  std::vector<Component*> updateScratch_;
};

}  // namespace px
