#pragma once
// The names of the screens the online layer builds.
namespace pellix::screens {

inline constexpr const char* kMatchMaking = "ConnectToOnline";
inline constexpr const char* kMatch = "Online";
// The developer test screen: opened by name only (--scene), never from the player's menus.
inline constexpr const char* kTestGame = "TestGame";

}  // namespace pellix::screens
