#pragma once
// The names of the screens the shell builds (the registry matches names without regard to case).
namespace pellix::screens {

inline constexpr const char* kLoading = "Loading";
inline constexpr const char* kHome = "Velora";
inline constexpr const char* kLevelMap = "Levels";
inline constexpr const char* kSpinner = "Spinner";
inline constexpr const char* kLigue = "Ligue";

}  // namespace pellix::screens
