#pragma once
#include "platform/engine.h"

namespace pellix {

// Name of the first screen of the build, which nothing loads by name.
inline constexpr const char* kFirstScreen = "Loading";

// The screens the game loads by name (the registry matches them without regard to case).
inline constexpr const char* kScreenNames[] = {"Velora",  "Levels",      "Offline", "ConnectToOnline", "Online",
                                               "leaderboard", "Profile", "Spinner", "Ligue"};

// The developer test screen: opened by name only (--scene), never from the player's menus.
inline constexpr const char* kTestScreen = "TestGame";

// Registers every screen of the game with the engine.
void registerScreens(px::Engine& engine);

}  // namespace pellix
