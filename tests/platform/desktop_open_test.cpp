// Web pages go to the desktop's opener as one argument, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop_open.h"
#include "platform/log.h"

namespace {

namespace fs = std::filesystem;

// Polls for up to five seconds, because the opener runs as a process of its own; an empty result
// means that nothing was written in time.
std::string readWhenThere(const fs::path& file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(file) && fs::file_size(file) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(file);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST(DesktopOpen, TheAddressIsOneArgumentOfTheOpenerAndOnlyWebAddressesGo) {
  const fs::path dir = fs::temp_directory_path() / ("pellix_open_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path opener = dir / "fake-open", got = dir / "args";
  {
    // The inner block closes the script before it is run. The script writes to a .tmp name and
    // then renames it, so the reader never sees half a list.
    std::ofstream sh(opener);
    // One line per argument; the noise on both outputs must not reach the game's terminal.
    sh << "#!/bin/sh\necho noise\necho more noise >&2\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << got.string()
       << ".tmp'\nmv '" << got.string() << ".tmp' '" << got.string() << "'\n";
  }
  ::chmod(opener.c_str(), 0755);
  px::log::Capture log;
  // A shell would split this at the space and the semicolon, run touch and expand $(id). As one
  // argument it comes back as a single line, and no pwned file appears.
  const std::string url = "https://example.test/a b;touch " + (dir / "pwned").string() + "&x=$(id)";
  ASSERT_TRUE(px::openWithDesktop(url, opener.string()));
  EXPECT_EQ(readWhenThere(got), url + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_TRUE(log.contains("Opened https://example.test/"));

  // None of these starts with a web scheme, and -h would look like an option to the opener.
  for (const char* refused : {"-h", "javascript:alert(1)", "file:///etc/passwd", ""}) {
    EXPECT_FALSE(px::openWithDesktop(refused, opener.string())) << refused;
  }
  EXPECT_FALSE(px::openWithDesktop("https://example.test/", (dir / "no-such-opener").string()));
  EXPECT_TRUE(log.contains("Could not open https://example.test/"));
  fs::remove_all(dir);
}

}  // namespace
