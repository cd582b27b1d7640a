#pragma once
// The desktop's sound and reminder notifications, installed into the engine at start-up.
#include "platform/engine.h"

namespace pellix {

// Real sound through the mixer (the dummy audio driver when headless, unless SDL_AUDIODRIVER
// says otherwise; the recording stand-in when no device opens) and the reminder schedule kept
// in the engine's data folder. Call after the data folder is set, before the first screen loads.
void installDesktopServices(px::Engine& engine, bool headless);

}  // namespace pellix
