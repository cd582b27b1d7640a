#include "platform/web/page_loop.h"

#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include "platform/driver.h"
#include "platform/package.h"
#include "platform/web/levels_pack.h"
#include "platform/widgets.h"

namespace px::web {
namespace {

struct Page {
  Page(Engine& e, std::function<bool()> p)
      : engine(e), pump(std::move(p)), driver(engine, out, [this](double dt) { frame(dt); }) {}

  void frame(double dt) {
    pump();
    engine.step(dt);
  }

  Engine& engine;
  std::function<bool()> pump;
  std::ostringstream out;
  Driver driver;
  double last = 0;
  bool drawn = false;
  bool typing = false;   // a text input has the focus: the page shows the phone's keyboard
  std::string reply;
};

Page* page = nullptr;

// The page's side (shell.html, pre.js).
EM_JS(void, pageFirstFrame, (), { if (Module.onFirstFrame) Module.onFirstFrame(); });
EM_JS(void, pageKeyboard, (int show), { if (Module.pellixKeyboard) Module.pellixKeyboard(show); });
EM_JS(void, pageStore, (), { if (Module.pellixSync) Module.pellixSync(); });
// 0 here, 1 coming, 2 failed (px::LaterFile).
EM_JS(int, pageLaterFile, (const char* name, int fetch), {
  return Module.pellixLaterFile ? Module.pellixLaterFile(UTF8ToString(name), !!fetch) : 0;
});

void animationFrame(void*) {
  const double now = emscripten_get_now() / 1000.0;
  const double dt = page->drawn ? now - page->last : Driver::kFrame;
  page->last = now;
  page->frame(dt);
  if (!page->drawn) {
    page->drawn = true;
    pageFirstFrame();
  }
  const bool typing = page->engine.focusedInput() != nullptr;
  if (typing != page->typing) {
    page->typing = typing;
    pageKeyboard(typing ? 1 : 0);
  }
}

}  // namespace

void runInPage(Engine& engine, std::function<bool()> pump) {
  page = new Page(engine, std::move(pump));
  engine.settings().onWritten = [] { pageStore(); };
  setLaterFiles([](const std::string& name, bool fetch) {
    const int at = pageLaterFile(name.c_str(), fetch ? 1 : 0);
    return at == 1 ? LaterFile::Coming : at == 2 ? LaterFile::Failed : LaterFile::Here;
  });
  // The browser paces the frames; the engine clamps a long one (a tab in the background).
  emscripten_set_main_loop_arg(animationFrame, nullptr, 0, 1);
}

}  // namespace px::web

// The phone's keyboard (pre.js): a phone shows it only for an element focused during a touch, so
// the page asks at each touch whether it lands on one of the game's text inputs (x and y are
// shares of the canvas, 0 to 1), and hands over what is typed there.
extern "C" EMSCRIPTEN_KEEPALIVE int pellix_text_input_at(double x, double y) {
  using px::web::page;
  if (!page) return 0;
  const px::Camera& cam = page->engine.camera();
  const px::Vec2 at{static_cast<float>(x * cam.widthPx), static_cast<float>(y * cam.heightPx)};
  px::GameObject* hit = page->engine.hitTest(at);
  return hit && hit->getComponent<px::TextInput>() ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void pellix_type(const char* text) {
  if (px::web::page && text) px::web::page->engine.input().typeText(text);
}

// 0 Backspace, 1 Enter, 2 Escape (the page's back gesture: the screen's back button).
extern "C" EMSCRIPTEN_KEEPALIVE void pellix_key(int key) {
  static constexpr px::Key kKeys[] = {px::Key::Backspace, px::Key::Enter, px::Key::Escape};
  if (px::web::page && key >= 0 && key < 3) px::web::page->engine.input().pressKey(kKeys[key]);
}

// One automation command; its dump output, or its error, as a JSON object {"ok", "out", "error"}.
// Commands that wait or move the pointer run their frames at once, outside the browser's pacing.
extern "C" EMSCRIPTEN_KEEPALIVE const char* pellix_command(const char* line) {
  using px::web::page;
  if (!page) return R"({"ok":false,"out":"","error":"the game has not started"})";
  page->out.str("");
  const bool ok = page->driver.command(line ? line : "");
  page->reply = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"out\":" +
                px::Driver::jsonString(page->out.str()) + ",\"error\":" +
                px::Driver::jsonString(ok ? "" : page->driver.error()) + "}";
  return page->reply.c_str();
}

// A level file (the level database, the daily set) from its transfer form (pre.js); 1 when built,
// else 0 with the reason logged.
extern "C" EMSCRIPTEN_KEEPALIVE int pellix_unpack_levels(const char* from, const char* to) {
  std::string error;
  try {
    if (px::web::unpackLevels(from ? from : "", to ? to : "", error)) return 1;
  } catch (const std::exception& e) {   // a number that does not read as one
    error = std::string("packed levels: ") + e.what();
  }
  std::fprintf(stderr, "%s\n", error.c_str());   // the console; emscripten_log would weigh 10 kB of script
  return 0;
}
