#pragma once
// The names of the screens the account layer builds.
namespace pellix::screens {

inline constexpr const char* kProfile = "Profile";
inline constexpr const char* kLeaderboard = "leaderboard";

}  // namespace pellix::screens
