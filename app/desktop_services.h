#pragma once
// The desktop's sound and reminder notifications, installed into the engine at start-up.
#include "platform/engine.h"

namespace pellix {

// Real sound through the mixer (headless: the dummy audio driver, unless SDL_AUDIODRIVER says
// otherwise, which the mixer never opens; the recording stand-in then, as when no device opens)
// and the reminder schedule kept in the engine's data folder. Call after the data folder is set,
// before the first screen loads.
void installDesktopServices(px::Engine& engine, bool headless);

}  // namespace pellix
