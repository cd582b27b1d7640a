#include "platform/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/desktop_open.h"
#include "platform/driver.h"
#include "platform/log.h"
#include "platform/sdl/renderer.h"
#include "platform/signals.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/page_loop.h"
#endif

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

  bool open(DrawPath path, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("no video: ") + SDL_GetError();
      return false;
    }
    const Camera& cam = engine_.camera();
    std::vector<PixelRect> areas;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect r{};
      if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
      areas.push_back({r.x, r.y, r.w, r.h});
    }
    const PixelRect place = chooseWindowRect(parseWindowPlace(engine_.settings().getString(kWindowPlaceKey)), areas,
                                             cam.widthPx, cam.heightPx);
    window_ = SDL_CreateWindow("Pellix", place.x, place.y, place.w, place.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = std::string("no window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 180, 320);
    auto r = SdlRenderer::forWindow(window_, path);
    if (!r) {
      error = "no renderer for the window";
      return false;
    }
    renderer_ = r.get();
    engine_.setRenderer(std::move(r));
    engine_.setSystem(std::make_unique<SdlSystem>());
    SDL_StartTextInput();
    return true;
  }

  // Keeps the window's size and place for the next start.
  void remember() {
    if (!window_) return;
    PixelRect r;
    SDL_GetWindowPosition(window_, &r.x, &r.y);
    SDL_GetWindowSize(window_, &r.w, &r.h);
    engine_.settings().setString(kWindowPlaceKey, windowPlaceText(r));
    engine_.settings().flush();
  }

  // Window events into the engine's input; false once the window is closed.
  bool pump() {
    input_.beginFrame();
    SDL_Event e;
    bool open = true;
    events_ = 0;
    while (SDL_PollEvent(&e)) {
      ++events_;
      if (e.type == SDL_WINDOWEVENT && renderer_ &&
          (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        renderer_->exposed();
      open = input_.handle(e) && open;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    input_.endFrame(ww, wh);
    return open;
  }

  // Whether the last frame pumped events or drew anything.
  int events() const { return events_; }
  std::uint64_t drawn() const { return renderer_ ? renderer_->stats().drawn : 0; }

 private:
  Engine& engine_;
  SDL_Window* window_ = nullptr;
  SdlRenderer* renderer_ = nullptr;   // the engine's, while the window is open
  int events_ = 0;
  EventInput input_{engine_};
};

}  // namespace

PixelRect firstWindowRect(const PixelRect& usable, int designW, int designH) {
  if (designW <= 0 || designH <= 0) return usable;
  // Whole-pixel arithmetic in 64 bits: display sizes come from the system.
  const long long maxW = static_cast<long long>(usable.w) * 9 / 10, maxH = static_cast<long long>(usable.h) * 9 / 10;
  long long h = std::min({maxH, maxW * designH / designW, static_cast<long long>(designH) * 3 / 2});
  long long w = h * designW / designH;
  if (w < 1 || h < 1) {
    w = designW;
    h = designH;
  }
  return {usable.x + static_cast<int>((usable.w - w) / 2), usable.y + static_cast<int>((usable.h - h) / 2),
          static_cast<int>(w), static_cast<int>(h)};
}

PixelRect chooseWindowRect(const std::optional<PixelRect>& last, const std::vector<PixelRect>& usableAreas,
                           int designW, int designH) {
  if (usableAreas.empty()) return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, designW, designH};
  if (last && last->w > 0 && last->h > 0) {
    const long long cx = last->x + last->w / 2, cy = last->y + last->h / 2;
    for (const PixelRect& a : usableAreas) {
      if (cx >= a.x && cx < a.x + static_cast<long long>(a.w) && cy >= a.y && cy < a.y + static_cast<long long>(a.h) &&
          last->w <= a.w && last->h <= a.h)
        return *last;
    }
  }
  return firstWindowRect(usableAreas.front(), designW, designH);
}

std::string windowPlaceText(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

std::optional<PixelRect> parseWindowPlace(const std::string& text) {
  int v[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = i < 3 ? text.find(',', at) : text.size();
    if (end == std::string::npos) return std::nullopt;
    const std::string part = text.substr(at, end - at);
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
    if (ec != std::errc() || p != part.data() + part.size() || part.empty()) return std::nullopt;
    at = end + 1;
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return PixelRect{v[0], v[1], v[2], v[3]};
}

void EventInput::beginFrame() { events_.clear(); }

bool EventInput::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_MOUSEMOTION:
      events_.push_back({{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}, held_});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      held_ = e.type == SDL_MOUSEBUTTONDOWN;
      events_.push_back({{static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, held_});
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
  for (const Event& ev : events_)
    engine_.input().queuePointer(windowToView(box, ev.windowPoint, cam.widthPx, cam.heightPx), ev.held);
  events_.clear();
}

void SdlSystem::openUrl(const std::string& url) {
#ifdef __EMSCRIPTEN__
  if (SDL_OpenURL(url.c_str()) != 0) log::line("Open URL failed: " + std::string(SDL_GetError()));
#else
  // The desktop's opener, never a browser of the game's own starting.
  openWithDesktop(url);
#endif
}

void SdlSystem::setClipboard(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) log::line("Clipboard failed: " + std::string(SDL_GetError()));
}

std::unique_ptr<Renderer> makeHeadlessRenderer() { return SdlRenderer::onDemand(); }

void prepareWindowEnvironment() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // X11's input method reads the locale's whole Compose table (some 6,000 lines in a UTF-8
  // locale) on the main thread as the window opens: a third of the time to the first frame, for
  // dead keys that a Persian keyboard does not have. A player's own table is still read.
  if (std::getenv("XCOMPOSEFILE")) return;
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (home && std::filesystem::exists(std::filesystem::path(home) / ".XCompose", ec)) return;
  setenv("XCOMPOSEFILE", "/dev/null", 0);
#endif
}

namespace {
constexpr double kIdleWait = 0.1;   // seconds
constexpr int kSignalLook = 20;     // milliseconds
}  // namespace

int runWindow(Engine& engine, const AppOptions& options) {
  // The first screen's pictures are read while the window opens.
  SdlRenderer::readAhead(engine);
  auto window = std::make_unique<Window>(engine);
  std::string error;
  if (!window->open(parseDrawPath(options.renderer).value_or(DrawPath::Auto), error)) {
    std::cerr << error << "\n";
    log::line("Window: " + error);
    return 1;
  }
#ifdef __EMSCRIPTEN__
  // A page has no loop of its own to block in: the browser calls each frame after this call's
  // stack is gone, so the window is handed over to the page for good.
  (void)options;
  web::runInPage(engine, [page = window.release()] { return page->pump(); });
  return 0;
#endif
  using clock = std::chrono::steady_clock;
  if (!options.script.empty()) {
    // Scripted: fixed frames, as in headless runs, paced to the wall clock so the window can be watched.
    auto next = clock::now();
    bool open = true;
    Driver driver(engine, std::cout, [&](double dt) {
      // Paced before the frame: the first one is drawn at once, and what a command prints
      // follows the frame it speaks of without waiting for the next.
      std::this_thread::sleep_until(next);
      next += std::chrono::microseconds(static_cast<long long>(dt * 1e6));
      if (open) open = window->pump();
      engine.step(dt);
    });
    const int code = runScript(driver, options.script);
    window->remember();
    return code;
  }
  auto last = clock::now();
  while (window->pump() && !signals::stopRequested()) {
    const auto now = clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    const std::uint64_t drawn = window->drawn();
    engine.step(dt);
    const auto spent = clock::now() - now;
    constexpr auto kFrame = std::chrono::milliseconds(8);
    // A frame that changed nothing, with nothing due: the loop sleeps until an event or the
    // next timer. Components that poll in update() and replies on their way are not foreseen,
    // so the sleep is capped; a signal does not wake SDL's wait, so it is looked for between
    // short ones.
    const double quiet = window->drawn() == drawn && window->events() == 0 ? engine.quietFor() : 0;
    if (quiet > 0.016) {
      const auto until = clock::now() + std::chrono::duration<double>(std::min(quiet, kIdleWait));
      while (!signals::stopRequested() && clock::now() < until &&
             SDL_WaitEventTimeout(nullptr, kSignalLook) == 0) {
      }
      continue;
    }
    // Without vsync a frame still should not spin the processor.
    if (spent < kFrame) std::this_thread::sleep_for(kFrame - spent);
  }
  window->remember();
  return 0;
}

}  // namespace px::sdl
