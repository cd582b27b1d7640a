#pragma once
// The game in a desktop window: SDL2, portrait, resizable, the 9:16 game view letterboxed inside.
// The mouse is the finger; typed text and the keys (Backspace, Enter, Escape, Tab, Space) go to the
// engine's input, where a focused text field, the game screen's typed word and the menus' keyboard
// focus take them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/engine.h"
#include "platform/sdl/renderer.h"
#include "platform/services.h"

union SDL_Event;

namespace px::sdl {

// Mouse, keys and typed text from SDL events into the engine's input. The mouse is the finger:
// window points map through the letterbox to game-view pixels, and every press, move and release
// of a frame is queued in order at its own position (a quick drag keeps its first letter).
class EventInput {
 public:
  explicit EventInput(Engine& engine) : engine_(engine) {}
  // One frame's events: beginFrame(), handle() for each (false on quit), then endFrame().
  void beginFrame();
  bool handle(const SDL_Event& e);
  void endFrame(int windowW, int windowH);

 private:
  struct Event {
    Vec2 windowPoint;
    bool held;
  };
  Engine& engine_;
  std::vector<Event> events_;
  bool held_ = false;
};

// Where the window opens. A first start: the largest window of the design's aspect (9:16) that
// fits 90 % of the first display's usable area, at most 1.5 times the design size, centred on it
// (1366x768 -> 388x691, 1920x1080 -> 546x972, 3840x2160 -> 810x1440). Later starts: the last size
// and place, as long as the window's middle is on a display and it fits there; else the first start's.
PixelRect firstWindowRect(const PixelRect& usable, int designW, int designH);
PixelRect chooseWindowRect(const std::optional<PixelRect>& last, const std::vector<PixelRect>& usableAreas,
                           int designW, int designH);
// The stored form of the last size and place: "x,y,w,h"; nullopt for anything else.
std::string windowPlaceText(const PixelRect& r);
std::optional<PixelRect> parseWindowPlace(const std::string& text);
inline constexpr const char* kWindowPlaceKey = "WindowPlace";

// Called before any thread starts, for a run in a window: what the window system reads while
// the window opens is kept to what the game needs.
void prepareWindowEnvironment();

// Opens the window and runs frames until it is closed. With options.script the automation driver
// runs the commands against the window instead (frames paced to the wall clock); returns the exit code.
int runWindow(Engine& engine, const AppOptions& options);

// The browser and the clipboard through SDL.
class SdlSystem : public SystemServices {
 public:
  void openUrl(const std::string& url) override;
  void setClipboard(const std::string& text) override;
};

// A software renderer for runs without a window: it draws only when a screenshot asks for a frame.
std::unique_ptr<Renderer> makeHeadlessRenderer();

}  // namespace px::sdl
