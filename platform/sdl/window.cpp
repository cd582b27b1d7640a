#include "platform/sdl/window.h"

#include <SDL.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/driver.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"

namespace px::sdl {
namespace {

class Window {
 public:
  explicit Window(Engine& engine) : engine_(engine) {}
  ~Window() {
    engine_.setRenderer(nullptr);   // the renderer's textures go before the window
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("no video: ") + SDL_GetError();
      return false;
    }
    const Camera& cam = engine_.camera();
    window_ = SDL_CreateWindow("Pellix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cam.widthPx, cam.heightPx,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = std::string("no window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 180, 320);
    auto r = SdlRenderer::forWindow(window_);
    if (!r) {
      error = "no renderer for the window";
      return false;
    }
    engine_.setRenderer(std::move(r));
    engine_.setSystem(std::make_unique<SdlSystem>());
    SDL_StartTextInput();
    return true;
  }

  // Window events into the engine's input; false once the window is closed.
  bool pump() {
    input_.beginFrame();
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) open = input_.handle(e) && open;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    input_.endFrame(ww, wh);
    return open;
  }

 private:
  Engine& engine_;
  SDL_Window* window_ = nullptr;
  EventInput input_{engine_};
};

}  // namespace

void EventInput::beginFrame() {
  if (releaseNext_) held_ = false;
  releaseNext_ = false;
  pressed_ = false;
}

bool EventInput::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_MOUSEMOTION: pointer_ = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      pointer_ = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        held_ = pressed_ = true;
      } else if (pressed_) {
        // Pressed and released between two frames: the game still sees one frame held.
        releaseNext_ = true;
      } else {
        held_ = false;
      }
      break;
    case SDL_TEXTINPUT: engine_.input().typeText(e.text.text); break;
    case SDL_KEYDOWN: {
      const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE: engine_.input().pressKey(Key::Backspace); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: engine_.input().pressKey(Key::Enter); break;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: engine_.input().pressKey(Key::Escape); break;
        case SDLK_TAB: engine_.input().pressKey(Key::Tab, shift); break;
        case SDLK_SPACE: engine_.input().pressKey(Key::Space); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return true;
}

void EventInput::endFrame(int windowW, int windowH) {
  const Camera& cam = engine_.camera();
  const PixelRect box = letterbox(windowW, windowH, cam.widthPx, cam.heightPx);
  engine_.input().setPointer(windowToView(box, pointer_, cam.widthPx, cam.heightPx), held_);
}

void SdlSystem::openUrl(const std::string& url) {
  if (SDL_OpenURL(url.c_str()) != 0) log::line("Open URL failed: " + std::string(SDL_GetError()));
}

void SdlSystem::setClipboard(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) log::line("Clipboard failed: " + std::string(SDL_GetError()));
}

std::unique_ptr<Renderer> makeHeadlessRenderer() { return SdlRenderer::software(); }

int runWindow(Engine& engine, const AppOptions& options) {
  Window window(engine);
  std::string error;
  if (!window.open(error)) {
    std::cerr << error << "\n";
    log::line("Window: " + error);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  if (!options.script.empty()) {
    // Scripted: fixed frames, as in headless runs, paced to the wall clock so the window can be watched.
    auto next = clock::now();
    bool open = true;
    Driver driver(engine, std::cout, [&](double dt) {
      if (open) open = window.pump();
      engine.step(dt);
      next += std::chrono::microseconds(static_cast<long long>(dt * 1e6));
      std::this_thread::sleep_until(next);
    });
    return runScript(driver, options.script);
  }
  auto last = clock::now();
  while (window.pump()) {
    const auto now = clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    engine.step(dt);
    // Without vsync a frame still should not spin the processor.
    const auto spent = clock::now() - now;
    if (spent < std::chrono::milliseconds(8)) std::this_thread::sleep_for(std::chrono::milliseconds(8) - spent);
  }
  return 0;
}

}  // namespace px::sdl
