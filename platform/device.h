#pragma once
// The device identifier: a credential the server binds an account to. On the desktop it is a
// random value made once per installation (per data folder) and kept there; it is never logged
// or shown (it is registered as a log secret as soon as it is read).
#include <filesystem>
#include <string>

namespace px {

// Reads the identifier of this installation, making and storing it on first use. Returns "" when
// the data folder cannot hold it (the caller then cannot sign in this run).
std::string deviceIdentifier(const std::filesystem::path& dataDir);

}  // namespace px
