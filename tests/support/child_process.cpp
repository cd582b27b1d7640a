#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace pellix::testing {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void execOrDie(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

void splitLines(const std::string& out, std::vector<std::string>& lines) {
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t nl = out.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
}

// Waits for the child up to `seconds`, then kills it; the wait status, or -1 if killed.
int reap(pid_t pid, double seconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& input) {
  ProcessRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0) return run;
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execOrDie(argv);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The script goes in while the output comes out, so neither side fills a pipe and waits.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  std::string stdoutText;
  int outFd = out[0], errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        (i == 0 ? stdoutText : run.err).append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  splitLines(stdoutText, run.lines);
  return run;
}

ProcessRun runHeadless(const std::string& game, const std::vector<std::string>& args, const std::string& script) {
  // The debug log on standard error too, for the tests that read it and for a failure's message.
  std::vector<std::string> argv = {game, "--headless", "--verbose", "--script", "-"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, script);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& errFile) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!errFile.empty()) {
      if (FILE* err = std::fopen(errFile.c_str(), "w")) dup2(fileno(err), 2);
    }
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    execOrDie(argv);
  }
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  if (pid_ < 0) {
    close(in_);
    close(out_);
    in_ = out_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  finish();
  if (out_ >= 0) close(out_);
}

int ChildProcess::finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ > 0) {
    status_ = reap(pid_, 5);
    pid_ = -1;
  }
  return status_;
}

void ChildProcess::terminate() { signal(SIGTERM); }

std::string ChildProcess::stopWithSigterm(double seconds) {
  const auto sent = Clock::now();
  terminate();
  const bool ended = waitForExit(5);
  const double took = std::chrono::duration<double>(Clock::now() - sent).count();
  const int status = finish();
  if (!ended) return "still running 5 s after SIGTERM";
  if (took >= seconds) return "ended " + std::to_string(took) + " s after SIGTERM";
  if (!WIFEXITED(status)) return "ended without an exit status";
  if (WEXITSTATUS(status) != 128 + SIGTERM) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "";
}

void ChildProcess::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool ChildProcess::waitForExit(double seconds) {
  if (pid_ <= 0) return true;
  const auto until = Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      status_ = r == pid_ ? status : -1;
      pid_ = -1;
      return true;
    }
    if (Clock::now() > until) return false;
    usleep(2000);
  }
}

void ChildProcess::killNow() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  finish();
}

bool ChildProcess::send(const std::string& line) {
  if (in_ < 0) return false;
  const std::string l = line + "\n";
  return write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

std::string ChildProcess::readLine(double seconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || out_ < 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return "";
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

RealServer::RealServer(const std::string& server, const std::vector<std::string>& args,
                       const std::filesystem::path& errFile, int port)
    : proc_([&] {
        std::vector<std::string> argv = {server, "--port", std::to_string(port)};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
      }(), errFile) {
  banner_ = proc_.readLine(10);
  const std::string prefix = "listening on 127.0.0.1:";
  if (banner_.rfind(prefix, 0) == 0) {
    try {
      port_ = std::stoi(banner_.substr(prefix.size()));
    } catch (const std::exception&) {
      port_ = 0;
    }
  }
}

void RealServer::kill() {
  stopped_ = true;
  proc_.killNow();
}

int RealServer::stop() {
  if (!stopped_) {
    stopped_ = true;
    proc_.terminate();
    status_ = proc_.finish();
  }
  return status_;
}

}  // namespace pellix::testing
