#pragma once
// The home screen "Velora": top bar with the player's avatar, name and coins; the title; the
// ways into each mode; the settings panel, the coin notice and the bottom row of round buttons.
#include "platform/engine.h"

namespace pellix {

class UIVelora;

// Builds the screen into the engine's current screen and returns its controller.
UIVelora& buildHomeScreen(px::Engine& engine);

}  // namespace pellix
