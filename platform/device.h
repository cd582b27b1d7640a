#pragma once
// The device identifier: a credential the server binds an account to. It is never logged or
// shown (it is registered as a log secret as soon as it is read). This is the one way the game
// reaches it: on Android it is the secure setting "android_id"; elsewhere a stand-in, a random
// value made once per installation (per data folder) and kept there.
#include <filesystem>
#include <string>

namespace px {

// The identifier of this device, or "" when there is none this run (the caller then cannot sign
// in). The data folder keeps the stand-in and is not used on Android.
std::string deviceIdentifier(const std::filesystem::path& dataDir);

}  // namespace px
