#include "app/screens.h"

#include "account/ui_leaderboard.h"
#include "account/ui_profile.h"
#include "online/two_player_manager.h"
#include "online/ui_connect_to_online.h"
#include "online/ui_test_game.h"
#include "game/game_screen.h"
#include "shell/fortune_wheel.h"
#include "shell/home_layout.h"
#include "shell/level_map.h"
#include "shell/ligue_manager.h"
#include "shell/loading_page.h"
#include "kit/menu_kit.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "shell/ui_game_layout.h"

namespace pellix {

void installPlaces() {
  menu::installPlace(menu::Place::LevelMap, screens::kLevelMap);
  menu::installPlace(menu::Place::MatchMaking, screens::kMatchMaking);
  menu::installPlace(menu::Place::Leaderboard, screens::kLeaderboard);
  menu::installPlace(menu::Place::Profile, screens::kProfile);
  menu::installPlace(menu::Place::Home, screens::kHome);
}

void registerScreens(px::Engine& engine) {
  installPlaces();
  if (!engine.hasScene(kFirstScreen)) engine.registerScene(kFirstScreen, buildLoadingScreen);
  engine.registerScene(screens::kGame, [](px::Engine& e) { buildGameControls(e, buildGameScreen(e)); });
  engine.registerScene(screens::kDaily, [](px::Engine& e) { buildGameControls(e, buildGameScreen(e, GameMode::Daily)); });
  engine.registerScene(screens::kHome, [](px::Engine& e) { buildHomeScreen(e); });
  engine.registerScene(screens::kMatchMaking, [](px::Engine& e) { buildConnectToOnlineScreen(e); });
  engine.registerScene(screens::kMatch, [](px::Engine& e) { buildOnlineScreen(e); });
  engine.registerScene(screens::kLevelMap, [](px::Engine& e) { buildLevelMap(e); });
  engine.registerScene(screens::kSpinner, [](px::Engine& e) { buildSpinnerScreen(e); });
  engine.registerScene(screens::kLigue, [](px::Engine& e) { buildLigueScreen(e); });
  engine.registerScene(screens::kProfile, [](px::Engine& e) { buildProfileScreen(e); });
  engine.registerScene(screens::kLeaderboard, [](px::Engine& e) { buildLeaderBoardScreen(e); });
  engine.registerScene(kTestScreen, [](px::Engine& e) { buildTestGameScreen(e); });
  // Each screen's own layout is built by the part that owns it; until then it holds only what
  // every screen shares, so fades and sounds work everywhere.
  for (const char* name : kScreenNames) {
    if (!engine.hasScene(name)) engine.registerScene(name, addSharedLayout);
  }
}

}  // namespace pellix
