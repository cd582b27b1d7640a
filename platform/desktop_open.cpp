#include "platform/desktop_open.h"

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>
#endif

#include "platform/log.h"

extern char** environ;

namespace px {

bool openWithDesktop(const std::string& url, const std::string& opener) {
  // The address is one argument of the opener's, so nothing in it can act as an option or a command.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    log::line("Not opened, not a web address: " + url);
    return false;
  }
#ifdef __EMSCRIPTEN__
  (void)opener;
  return false;
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Whatever the opener or the browser it starts prints is theirs, not the game's terminal's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    log::line("Could not open " + url + " with " + opener + ": " + std::strerror(rc));
    return false;
  }
  log::line("Opened " + url + " with " + opener);
  // The opener returns soon; its exit is collected so that it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
#endif
}

}  // namespace px
