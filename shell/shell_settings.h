#pragma once
// Keys of the settings store that the shell defines. The player's name and avatar are shown from
// the home screen on and written by the account and match screens above it.
namespace pellix::keys {

inline constexpr const char* kUsername = "username";   // "0": no account yet
inline constexpr const char* kAvatar = "avatar";
// How the match-making screen connects: 1 a random opponent, 2 a rematch with OtherUserName.
inline constexpr const char* kConnectType = "ConnectType";
inline constexpr const char* kSpinner = "Spinner";     // the daily wheel's last turn
inline constexpr const char* kRated = "Rated";

}  // namespace pellix::keys
