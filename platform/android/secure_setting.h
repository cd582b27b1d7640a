#pragma once
// Android's secure settings (Settings.Secure), read through the app's activity over JNI. Only an
// Android build has this file's code; platform/device.h is how the rest of the game reaches it.
#include <optional>
#include <string>

namespace px::android {

// Settings.Secure.getString(activity.getContentResolver(), name). Nothing when the activity is
// not up yet, a Java call throws (cleared here) or the setting is null.
std::optional<std::string> secureSetting(const char* name);

}  // namespace px::android
