#pragma once
#include "platform/engine.h"

namespace pellix {

// Name of the first screen of the build, which nothing loads by name.
inline constexpr const char* kFirstScreen = "Loading";

// Registers every screen of the game with the engine.
void registerScreens(px::Engine& engine);

}  // namespace pellix
