#pragma once
// Where the packaged, read-only files of the game are: the level database (data/) and the
// pictures, sounds and fonts (assets/). An installed game finds them beside itself, in
// <prefix>/share/pellix when it runs from <prefix>/bin; a developer build falls back to the source
// tree it was built from. The environment variable PELLIX_PACKAGE_DIR names another folder.
#include <filesystem>
#include <functional>
#include <string>

namespace px {

std::filesystem::path packageDir();
// packageDir()/assets/<kind>/<name>, e.g. asset("pictures", "coin.png").
std::filesystem::path asset(const std::string& kind, const std::string& name);

// The installed layout's folder for a program at `executable`: <executable's folder>/../share/pellix,
// when it holds the assets; empty otherwise.
std::filesystem::path installedPackageDir(const std::filesystem::path& executable);

// A packaged file may come after the start: the web page fetches the daily set only when the daily
// puzzle is first opened. Elsewhere every packaged file is there from the start.
enum class LaterFile { Here, Coming, Failed };
// Where the named file of the package's data folder stands; with `fetch`, a file not yet asked
// for (or whose fetch failed) is asked for and is then Coming.
LaterFile laterFile(const std::string& name, bool fetch);
// The page's answer in place of "always here" (and a test's); empty: always here again.
void setLaterFiles(std::function<LaterFile(const std::string& name, bool fetch)> answer);

}  // namespace px
