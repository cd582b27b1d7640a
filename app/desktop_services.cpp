#include "app/desktop_services.h"

#include <cstdlib>

#include "platform/mixer/mixer_audio.h"
#include "platform/notifications_file.h"

namespace pellix {

void installDesktopServices(px::Engine& engine, bool headless) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (headless && (!driver || !*driver)) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine.setAudio(px::openAudio());
#ifndef __EMSCRIPTEN__
  // A page cannot show a reminder once it is closed: there it keeps the engine's in-memory list.
  px::Engine* e = &engine;
  engine.setNotifications(
      std::make_unique<px::FileNotifications>(engine.dataDir / "notifications.json", [e] { return e->now(); }));
#endif
}

}  // namespace pellix
