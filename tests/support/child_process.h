#pragma once
// Programs of this project run as child processes: a batch run of the game on a script, an
// interactive child on pipes, and the real game server on a free port.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::testing {

struct ProcessRun {
  int exitCode = -1;                // -1 when it did not exit normally
  std::vector<std::string> lines;   // standard output, one dump per line
  std::string err;                  // standard error: the game's log
};

// Runs argv[0] with `input` on its standard input, until it exits.
ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& input);

// `game --headless --script - args...` driven by `script`.
ProcessRun runHeadless(const std::string& game, const std::vector<std::string>& args, const std::string& script);

// A child with its standard input and output on pipes; standard error goes to `errFile`, or
// stays the test's own when that is empty. It ends when its input closes (a game client) or on
// SIGTERM (the server); the destructor waits 5 s for that, then kills it.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& errFile = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // False when the whole line could not be written.
  bool send(const std::string& line);
  // One line of output without its newline, waiting at most `seconds`; "" on time-out or end.
  std::string readLine(double seconds = 20);
  void terminate();
  // SIGKILL and the wait: no chance to finish anything.
  void killNow();
  // Sends a signal (SIGKILL, say) to the child.
  void signal(int sig);
  // Waits up to `seconds` for the child to end on its own, its input left open; true when it
  // did (finish() then gives its wait status).
  bool waitForExit(double seconds);
  // Closes the input and waits as the destructor does; the wait status, or -1 if it was killed.
  int finish();
  // SIGTERM, then up to 5 s for the end: "" when the child ended as on a normal quit (status
  // 128 + SIGTERM) within `seconds`, else what it did instead.
  std::string stopWithSigterm(double seconds = 1.0);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  int status_ = -1;
};

// `server --port PORT args...` (0: a free one), its port read from its "listening on
// 127.0.0.1:PORT" line; stopped with SIGTERM.
class RealServer {
 public:
  RealServer(const std::string& server, const std::vector<std::string>& args,
             const std::filesystem::path& errFile = {}, int port = 0);
  ~RealServer() { stop(); }
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  int port() const { return port_; }   // 0 when the line never came
  pid_t pid() const { return proc_.pid(); }
  const std::string& banner() const { return banner_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // SIGTERM, then the wait; the wait status (-1 if it had to be killed). Later calls return it again.
  int stop();
  // kill -9: the server gets no chance to write what it still holds.
  void kill();

 private:
  ChildProcess proc_;
  std::string banner_;
  int port_ = 0;
  bool stopped_ = false;
  int status_ = -1;
};

}  // namespace pellix::testing
