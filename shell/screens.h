#pragma once
#include "platform/engine.h"

namespace pellix {

// Name of the first screen of the build, which nothing loads by name.
inline constexpr const char* kFirstScreen = "Loading";

// The screens the game loads by name (the registry matches them without regard to case).
inline constexpr const char* kScreenNames[] = {"Velora",  "Levels",      "Offline", "ConnectToOnline", "Online",
                                               "leaderboard", "Profile", "Spinner", "Ligue"};

// Registers every screen of the game with the engine.
void registerScreens(px::Engine& engine);

// What every screen's layout carries: the sound controller (only the run's first one stays)
// and the fade overlay with its transition controller.
void addSharedLayout(px::Engine& engine);

}  // namespace pellix
