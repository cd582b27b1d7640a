#include "postgres_instance.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace pellix::server::testing {

namespace fs = std::filesystem;

namespace {

std::string find_bin() {
  if (const char* env = std::getenv("PELLIX_PG_BIN"); env && fs::exists(fs::path(env) / "initdb")) return env;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl")) found.push_back(e.path() / "bin");
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
  });
  return found.back().string();
}

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Runs a program (as `user` when given) with its output in `log`; its exit status.
int run(const std::vector<std::string>& args, const std::string& user, const std::string& log) {
  std::vector<std::string> argv;
  if (!user.empty()) argv = {"runuser", "-u", user, "--"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "a");
    if (out) {
      dup2(fileno(out), 1);
      dup2(fileno(out), 2);
    }
    std::vector<char*> c;
    for (auto& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    execvp(c[0], c.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PostgresInstance& PostgresInstance::shared() {
  static PostgresInstance instance;
  return instance;
}

PostgresInstance::PostgresInstance() {
  bin_ = find_bin();
  if (bin_.empty()) {
    why_ = "PostgreSQL's server programs are not installed (scripts/setup installs them)";
    return;
  }
  std::string tmpl = (fs::temp_directory_path() / "pellix-pg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    why_ = "no temporary folder";
    return;
  }
  dir_ = tmpl;
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw) pw = getpwnam("nobody");
    if (!pw) {
      why_ = "run as root, and no unprivileged user to run PostgreSQL as";
      return;
    }
    user_ = pw->pw_name;
    if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      why_ = "cannot give the temporary folder to " + user_;
      return;
    }
  }
  const std::string data = dir_ + "/data", log = dir_ + "/setup.log";
  if (run({bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "pellix", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"},
          user_, "/dev/null") != 0) {
    why_ = "initdb failed";
    return;
  }
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const int port = free_port();
    // Durability of the test database is not under test: fsync off keeps the suite quick.
    const std::string opts = "-p " + std::to_string(port) + " -k " + dir_ +
                             " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c max_connections=200";
    if (run({bin_ + "/pg_ctl", "-D", data, "-l", dir_ + "/postgres.log", "-w", "-t", "60", "-o", opts, "start"}, user_,
            "/dev/null") == 0)
      port_ = port;
  }
  if (port_ == 0) why_ = "PostgreSQL did not start; see " + dir_ + "/postgres.log";
}

PostgresInstance::~PostgresInstance() {
  if (port_ != 0) run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, user_, "/dev/null");
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string PostgresInstance::fresh_database() {
  const std::string base = "postgres://pellix@127.0.0.1:" + std::to_string(port_) + "/";
  const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
  PGconn* c = PQconnectdb((base + "postgres").c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    const std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test database: " + e);
  }
  PQclear(PQexec(c, ("CREATE DATABASE " + name).c_str()));
  PQfinish(c);
  return base + name;
}

}  // namespace pellix::server::testing
