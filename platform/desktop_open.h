#pragma once
// Web pages opened with the desktop's own opener (xdg-open), as the player's desktop would open a
// link: the game never starts a browser itself, and what the opener prints stays off the terminal.
#include <string>

namespace px {

// Starts `opener url` without a shell and without waiting for it; only http and https addresses
// are passed on. Logs where the page went, or why it did not. False when nothing was started.
bool openWithDesktop(const std::string& url, const std::string& opener = "xdg-open");

}  // namespace px
