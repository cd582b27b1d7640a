#include "platform/web/page_loop.h"

#include <emscripten.h>

#include <sstream>
#include <string>

#include "platform/driver.h"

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
  std::string reply;
};

Page* page = nullptr;

void animationFrame(void*) {
  const double now = emscripten_get_now() / 1000.0;
  const double dt = page->drawn ? now - page->last : Driver::kFrame;
  page->last = now;
  page->frame(dt);
  if (!page->drawn) {
    page->drawn = true;
    EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
  }
}

}  // namespace

void runInPage(Engine& engine, std::function<bool()> pump) {
  page = new Page(engine, std::move(pump));
  engine.settings().onWritten = [] { EM_ASM(if (Module.pellixSync) Module.pellixSync();); };
  // The browser paces the frames; the engine clamps a long one (a tab in the background).
  emscripten_set_main_loop_arg(animationFrame, nullptr, 0, 1);
}

}  // namespace px::web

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
