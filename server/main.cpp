// pellix-server: the game's online server.
#include "server/game_server.h"
#include "server/http_server.h"
#include "server/levels.h"
#include "server/postgres_storage.h"
#include "server/sqlite_storage.h"

#include <openssl/rand.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage = R"(usage: pellix-server [options]
  --bind ADDR            address to listen on (default 127.0.0.1)
  --port N               port; 0 picks a free one (default 8080)
  --data FILE            the server's store, an SQLite file (default pellix-server.db)
  --store STORE          the same, or postgres://... for a database shared by several nodes
  --node NAME            this node's name in a shared store, unique among its nodes (default: host and a
                         random part)
  --trust-proxy ADDR     the balancer's address: its X-Real-IP header is the player's address, and its
                         connections are not limited per address
  --levels FILE          the level database matches are played on (default data/db_tessaro.db)
  --level-first N        first level_id a match may use (default 1)
  --level-last N         last level_id a match may use (default 5000)
  --register-gift N      coins given with a new account (default 50)
  --daily-gift N         coins given with the first login of a day (default 20)
  --latest-version N     newest version code; older clients are told to update (default 4)
  --update-optional 0|1  whether that update may be skipped (default 1)
  --update-coin N        coins promised for updating (default 0)
  --update-msg TEXT      message shown with the update offer
  --threads N            event loops; 0 means one per core (default 0)
  --max-per-address N    open connections one remote address may hold; 0: no limit (default 64)
  --header-timeout-ms N  time a request's headers may take once begun (default 5000)
  --idle-timeout-ms N    time a kept-alive connection may wait for its next request (default 60000)
  --rate-per-address R   requests a second per remote address of those that name no valid credential,
                         bursts of 2R; 0: no limit (default 100)
  --rate-per-player R    requests a second per player, bursts of 3R; 0: no limit (default 4)
  --signups-per-minute N sign-ups per remote address and minute, bursts of 5; 0: no limit (default 6)
  --word-floor-ms N      least time a person takes to trace a grid word; a match side's reports that
                         find words faster are refused; 0: no check (default 150)
  --tls-cert FILE        speak TLS with this certificate (PEM, with its chain); needs --tls-key
  --tls-key FILE         the certificate's private key (PEM)
  --web DIR              also serve the web build's files from DIR (scripts/web writes build/web)
  --quiet                log only problems
  --help                 this text
On start it prints "listening on ADDR:PORT". SIGINT or SIGTERM stops it after writing everything to the store.
)";

bool to_int(std::string_view s, std::int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::mutex log_mu;
bool quiet = false;

void log_line(const std::string& line) {
  std::lock_guard lock(log_mu);
  std::cerr << "pellix-server: " << line << std::endl;
}

// Many keep-alive clients need many descriptors; take what the hard limit allows.
void raise_fd_limit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  constexpr rlim_t kWant = 1 << 18;
  if (rl.rlim_max < kWant) {
    rlimit up{kWant, kWant};  // allowed when running with the right to raise the hard limit
    if (setrlimit(RLIMIT_NOFILE, &up) == 0) return;
  }
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pellix::server;
  HttpOptions http;
  http.port = 8080;
  Settings settings;
  std::string data = "pellix-server.db";
  std::string node;
  std::string levels_path = "data/db_tessaro.db";
  std::int64_t first = 1, last = 5000;

  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--quiet") {
      quiet = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "pellix-server: " << a << " needs a value\n" << kUsage;
      return 2;
    }
    std::string_view v = argv[++i];
    std::int64_t n = 0;
    auto number = [&](std::int64_t lo, std::int64_t hi) {
      if (!to_int(v, n) || n < lo || n > hi) {
        std::cerr << "pellix-server: " << a << " wants a number from " << lo << " to " << hi << ", not " << v << "\n";
        std::exit(2);
      }
      return n;
    };
    constexpr std::int64_t kBig = 1'000'000'000;
    if (a == "--bind") {
      http.bind = v;
    } else if (a == "--port") {
      http.port = static_cast<std::uint16_t>(number(0, 65535));
    } else if (a == "--data" || a == "--store") {
      data = v;
    } else if (a == "--node") {
      node = v;
    } else if (a == "--trust-proxy") {
      http.trusted_proxy = v;
    } else if (a == "--levels") {
      levels_path = v;
    } else if (a == "--level-first") {
      first = number(0, kBig);
    } else if (a == "--level-last") {
      last = number(0, kBig);
    } else if (a == "--register-gift") {
      settings.register_gift = number(-kBig, kBig);
    } else if (a == "--daily-gift") {
      settings.daily_gift = number(-kBig, kBig);
    } else if (a == "--latest-version") {
      settings.latest_version = number(0, kBig);
    } else if (a == "--update-optional") {
      settings.update_optional = number(0, 1);
    } else if (a == "--update-coin") {
      settings.update_coin = number(-kBig, kBig);
    } else if (a == "--update-msg") {
      settings.update_msg = v;
    } else if (a == "--threads") {
      http.threads = static_cast<int>(number(0, 1024));
    } else if (a == "--max-per-address") {
      http.max_per_address = static_cast<int>(number(0, 1'000'000));
    } else if (a == "--header-timeout-ms") {
      http.header_timeout = std::chrono::milliseconds(number(1, 3'600'000));
    } else if (a == "--idle-timeout-ms") {
      http.idle_timeout = std::chrono::milliseconds(number(1, 3'600'000));
    } else if (a == "--rate-per-address") {
      const auto r = static_cast<double>(number(0, kBig));
      settings.limits.per_address = {r, 2 * r};
    } else if (a == "--rate-per-player") {
      const auto r = static_cast<double>(number(0, kBig));
      settings.limits.per_player = {r, 3 * r};
    } else if (a == "--signups-per-minute") {
      settings.limits.signups = {static_cast<double>(number(0, kBig)) / 60.0, 5};
    } else if (a == "--word-floor-ms") {
      settings.word_floor = std::chrono::milliseconds(number(0, 60'000));
    } else if (a == "--tls-cert") {
      http.tls_cert = v;
    } else if (a == "--tls-key") {
      http.tls_key = v;
    } else if (a == "--web") {
      try {
        http.site = std::make_shared<const StaticSite>(std::string(v));
      } catch (const std::exception& e) {
        std::cerr << "pellix-server: --web " << e.what() << "\n";
        return 2;
      }
    } else {
      std::cerr << "pellix-server: unknown option " << a << "\n" << kUsage;
      return 2;
    }
  }

  if (http.tls_cert.empty() != http.tls_key.empty()) {
    std::cerr << "pellix-server: --tls-cert and --tls-key go together\n";
    return 2;
  }

  // SIGINT and SIGTERM are taken by sigwait below. Blocked before any thread starts, an early one cannot
  // kill the process before the store is written.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  raise_fd_limit();
  GameServer::Log info = [](const std::string& s) {
    if (!quiet) log_line(s);
  };
  GameServer::Log problem = log_line;

  LevelLoad levels = load_levels(levels_path, first, last);
  if (levels.last_level > 0) settings.last_level = levels.last_level;
  if (!levels.error.empty()) problem(levels.error + " (" + levels_path + ")");
  if (levels.levels.empty()) {
    problem("no usable level in " + levels_path + "; match-making will answer NoLevels");
  } else {
    info(std::to_string(levels.levels.size()) + " levels loaded, " + std::to_string(levels.skipped) + " skipped");
  }

  const bool postgres = data.rfind("postgres://", 0) == 0 || data.rfind("postgresql://", 0) == 0;
  if (postgres && node.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    unsigned char r[4] = {};
    RAND_bytes(r, sizeof r);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02x%02x%02x%02x", r[0], r[1], r[2], r[3]);
    node = std::string(host) + "-" + tail;
  }
  try {
    std::unique_ptr<Storage> storage;
    if (postgres) {
      storage = std::make_unique<PostgresStorage>(data, node);
      info("node " + node + " on a shared PostgreSQL store");
    } else {
      storage = std::make_unique<SqliteStorage>(data);
    }
    GameServer game(settings, std::move(levels.levels), *storage, SystemClock::instance(), problem);
    HttpServer server(game, http, problem);
    std::cout << "listening on " << http.bind << ":" << server.port() << std::endl;
    server.start();
    int sig = 0;
    sigwait(&stop_signals, &sig);
    info("stopping");
    server.stop();
    if (!game.flush()) problem("some changes could not be stored");
  } catch (const std::exception& e) {
    problem(std::string("cannot run: ") + e.what());
    return 1;
  }
  return 0;
}
