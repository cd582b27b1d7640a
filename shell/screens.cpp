#include "shell/screens.h"

namespace pellix {

void registerScreens(px::Engine& engine) {
  // Each screen's layout is built by the part that owns it; until then a screen loads empty.
  for (const char* name : {kFirstScreen, "Velora", "Levels", "Offline", "ConnectToOnline", "Online", "leaderboard",
                           "Profile", "Spinner", "Ligue"}) {
    if (!engine.hasScene(name)) engine.registerScene(name, [](px::Engine&) {});
  }
}

}  // namespace pellix
