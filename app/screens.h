#pragma once
#include "account/account_screens.h"
#include "game/game_screen.h"
#include "online/online_screens.h"
#include "platform/engine.h"
#include "shell/shell_screens.h"

namespace pellix {

// Name of the first screen of the build, which nothing loads by name.
inline constexpr const char* kFirstScreen = screens::kLoading;

// The screens the game loads by name (the registry matches them without regard to case).
inline constexpr const char* kScreenNames[] = {screens::kHome,        screens::kLevelMap, screens::kGame,
                                               screens::kMatchMaking, screens::kMatch,    screens::kLeaderboard,
                                               screens::kProfile,     screens::kSpinner,  screens::kLigue,
                                               screens::kDaily};

// The developer test screen: opened by name only (--scene), never from the player's menus.
inline constexpr const char* kTestScreen = screens::kTestGame;

// Registers every screen of the game with the engine, and tells the lower layers which screens
// their places are (menu::installPlace).
void registerScreens(px::Engine& engine);
// The places alone, for a run that registers its screens itself.
void installPlaces();

}  // namespace pellix
