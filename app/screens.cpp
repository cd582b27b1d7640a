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

void registerScreens(px::Engine& engine) {
  if (!engine.hasScene(kFirstScreen)) engine.registerScene(kFirstScreen, buildLoadingScreen);
  engine.registerScene("Offline", [](px::Engine& e) { buildGameControls(e, buildGameScreen(e)); });
  engine.registerScene("Velora", [](px::Engine& e) { buildHomeScreen(e); });
  engine.registerScene("ConnectToOnline", [](px::Engine& e) { buildConnectToOnlineScreen(e); });
  engine.registerScene("Online", [](px::Engine& e) { buildOnlineScreen(e); });
  engine.registerScene("Levels", [](px::Engine& e) { buildLevelMap(e); });
  engine.registerScene("Spinner", [](px::Engine& e) { buildSpinnerScreen(e); });
  engine.registerScene("Ligue", [](px::Engine& e) { buildLigueScreen(e); });
  engine.registerScene("Profile", [](px::Engine& e) { buildProfileScreen(e); });
  engine.registerScene("leaderboard", [](px::Engine& e) { buildLeaderBoardScreen(e); });
  engine.registerScene(kTestScreen, [](px::Engine& e) { buildTestGameScreen(e); });
  // Each screen's own layout is built by the part that owns it; until then it holds only what
  // every screen shares, so fades and sounds work everywhere.
  for (const char* name : kScreenNames) {
    if (!engine.hasScene(name)) engine.registerScene(name, addSharedLayout);
  }
}

}  // namespace pellix
