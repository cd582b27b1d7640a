#pragma once
// The game in a desktop window: SDL2, portrait, resizable, the 9:16 game view letterboxed inside.
// The mouse is the finger; typed text and the keys (Backspace, Enter, Escape, Tab, Space) go to the
// engine's input, where a focused text field, the game screen's typed word and the menus' keyboard
// focus take them.
#include <memory>
#include <string>

#include "platform/app.h"
#include "platform/engine.h"
#include "platform/services.h"

union SDL_Event;

namespace px::sdl {

// Mouse, keys and typed text from SDL events into the engine's input. The mouse is the finger:
// window points map through the letterbox to game-view pixels.
class EventInput {
 public:
  explicit EventInput(Engine& engine) : engine_(engine) {}
  // One frame's events: beginFrame(), handle() for each (false on quit), then endFrame().
  void beginFrame();
  bool handle(const SDL_Event& e);
  void endFrame(int windowW, int windowH);

 private:
  Engine& engine_;
  Vec2 pointer_{};
  bool held_ = false;
  bool pressed_ = false;
  bool releaseNext_ = false;
};

// Opens the window and runs frames until it is closed. With options.script the automation driver
// runs the commands against the window instead (frames paced to the wall clock); returns the exit code.
int runWindow(Engine& engine, const AppOptions& options);

// The browser and the clipboard through SDL.
class SdlSystem : public SystemServices {
 public:
  void openUrl(const std::string& url) override;
  void setClipboard(const std::string& text) override;
};

// A software renderer for runs without a window (headless driver, tests).
std::unique_ptr<Renderer> makeHeadlessRenderer();

}  // namespace px::sdl
