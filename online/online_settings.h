#pragma once
// Keys of the settings store that the online layer defines.
namespace pellix::keys {

// 1 once the server has the account; match-making clears it when the server refuses the name.
inline constexpr const char* kUserRegistered = "userRegistered";
// The last opponent, for a rematch.
inline constexpr const char* kOtherUserName = "OtherUserName";
inline constexpr const char* kOtherProfile = "OtherProfile";

}  // namespace pellix::keys
