// A real server on a loopback port with a clock the test moves, and a keep-alive client for it.
#pragma once

#include "online/wire.h"
#include "server/clock.h"
#include "server/game_server.h"
#include "server/http_server.h"
#include "server/memory_storage.h"
#include "server/query.h"
#include "server/sqlite_storage.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pellix::server::testing {

struct Got {
  int status = 0;
  std::string body;
};

class Client {
 public:
  // From `source` (any loopback address: the whole of 127/8 is this machine), to the server's port.
  explicit Client(std::uint16_t port, const std::string& source = "") : stream_(io_) {
    namespace ip = boost::asio::ip;
    if (!source.empty()) {
      stream_.socket().open(ip::tcp::v4());
      stream_.socket().bind(ip::tcp::endpoint(ip::make_address(source), 0));
    }
    stream_.connect(ip::tcp::endpoint(ip::make_address("127.0.0.1"), port));
  }

  Got get(const std::string& target) {
    namespace http = boost::beast::http;
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buffer_, res);
    return Got{static_cast<int>(res.result_int()), res.body()};
  }

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

// Builds "path?k=v&..." with every value percent-encoded, as the game does.
inline std::string url(const std::string& path, const std::vector<std::pair<std::string, std::string>>& kv) {
  std::string out = path;
  char sep = '?';
  for (const auto& [k, v] : kv) {
    out += sep;
    out += k;
    out += '=';
    out += percent_encode(v);
    sep = '&';
  }
  return out;
}

inline std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-server-XXXXXX").string();
  return std::filesystem::path(mkdtemp(tmpl.data()));
}

// Two small levels in the layout of the shipped level database.
inline void make_level_db(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE rt_levels(level_id INTEGER PRIMARY KEY, rowcol TEXT, tbl TEXT, characters TEXT,"
               " otherwords TEXT, otherwords_finded TEXT, hardnes INTEGER);"
               "CREATE TABLE rt_words(id INTEGER PRIMARY KEY, word TEXT);"
               "INSERT INTO rt_levels VALUES(1, '23', 'سلا10م02', 'س,ل,ا,م', 'سام,', '', 2);"
               "INSERT INTO rt_levels VALUES(2, '22', 'با1ر02', 'ب,ا,ر', 'راب,', '', 1);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Settings for tests: the request limits are off unless a test sets them.
inline Settings unlimited(Settings s = {}) {
  s.limits = Limits{{0, 0}, {0, 0}, {0, 0}};
  s.word_floor = std::chrono::milliseconds(0);
  return s;
}

class ServerFixture {
 public:
  explicit ServerFixture(Settings settings = unlimited(), HttpOptions http = {})
      : settings_(std::move(settings)), http_options_(std::move(http)) {
    dir_ = make_temp_dir();
    make_level_db(dir_ / "levels.db");
    start();
  }
  ~ServerFixture() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start() {
    storage_ = std::make_unique<SqliteStorage>((dir_ / "store.db").string());
    auto levels = load_levels((dir_ / "levels.db").string(), 1, 5000);
    game_ = std::make_unique<GameServer>(settings_, std::move(levels.levels), *storage_, clock,
                                         [this](const std::string& line) {
                                           std::lock_guard lock(log_mu_);
                                           log_.push_back(line);
                                         });
    HttpOptions opt = http_options_;
    opt.threads = 2;
    http_ = std::make_unique<HttpServer>(*game_, opt, nullptr);
    http_->start();
  }

  void stop() {
    http_.reset();
    game_.reset();
    storage_.reset();
  }

  void restart() {
    stop();
    start();
  }

  Client client(const std::string& source = "") { return Client(http_->port(), source); }
  GameServer& game() { return *game_; }
  HttpServer& http() { return *http_; }
  std::uint16_t port() const { return http_->port(); }
  std::vector<std::string> logged() {
    std::lock_guard lock(log_mu_);
    return log_;
  }
  std::filesystem::path dir() const { return dir_; }

  ManualClock clock;

 private:
  Settings settings_;
  HttpOptions http_options_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
  std::filesystem::path dir_;
  std::unique_ptr<SqliteStorage> storage_;
  std::unique_ptr<GameServer> game_;
  std::unique_ptr<HttpServer> http_;
};

// A store shared with no other node: the test hands the server its notices, as the listener thread would.
class NoticeFedStore final : public Storage {
 public:
  std::vector<AccountRow> load_accounts() override { return m_.load_accounts(); }
  std::vector<MatchRow> load_matches() override { return m_.load_matches(); }
  std::vector<DayScore> load_day_scores(std::int64_t d) override { return m_.load_day_scores(d); }
  Transfers load_transfers() override { return m_.load_transfers(); }
  bool apply(const std::vector<Write>& b, std::string& e) override { return m_.apply(b, e); }
  bool shared() const override { return true; }
  std::string node() const override { return "node-a"; }
  std::int64_t reserve_ids() override { return next_ids_ += kIdBlock; }
  void listen(Notice n, std::function<void()>) override { notice = std::move(n); }

  Notice notice;

 private:
  MemoryStorage m_;
  std::atomic<std::int64_t> next_ids_{1};
};

// An account notice as another node's store sends it.
inline std::string account_notice(std::int64_t id, std::int64_t wins, const nlohmann::json& node = "node-b") {
  nlohmann::json row{{"id", id},           {"name", "player_" + std::to_string(id)},
                     {"avatar", 0},        {"device_salt", "aa"},
                     {"device_hash", "bb"}, {"coins", 0},
                     {"max_level", 0},     {"wins", wins},
                     {"losses", 0},        {"last_gift_day", -1},
                     {"created_at", 0}};
  return nlohmann::json{{"k", "a"}, {"n", node}, {"row", row}}.dump();
}

inline bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// One scripted game client: the requests of the game, with its device credential, on one keep-alive
// connection.
struct Player {
  // `source`: the loopback address it connects from (default 127.0.0.1).
  Player(ServerFixture& s, std::string n, std::string d = "", const std::string& source = "")
      : Player(s.port(), std::move(n), std::move(d), source) {}
  Player(std::uint16_t port, std::string n, std::string d = "", const std::string& source = "")
      : c(port, source), name(std::move(n)), device(d.empty() ? "dev-" + name : d) {}

  Got registration() {
    return c.get(url("/register.php", {{"type", "Register"}, {"username", name}, {"deviceid", device}, {"market", "3"}}));
  }
  Got login(int version = 4, std::int64_t coins = 120, std::int64_t max_level = 7) {
    // The game's own login URL, with its blank before "usercoin".
    return c.get("/login.php?username=" + percent_encode(name) + "&deviceid=" + percent_encode(device) +
                 "&versioncode=" + std::to_string(version) + "&%20usercoin=" + std::to_string(coins) +
                 "&usermaxlevel=" + std::to_string(max_level) + "&market=3");
  }
  Got acting(const std::string& path, std::vector<std::pair<std::string, std::string>> kv) {
    kv.insert(kv.begin(), {"username", name});
    kv.emplace_back("deviceid", device);
    return c.get(url(path, kv));
  }
  Got connect(const std::string& type) { return acting("/connect.php", {{"type", type}}); }
  Got invite(const std::string& other) {
    return acting("/connect.php", {{"type", "ConnectToFriend"}, {"otherusername", other}});
  }
  Got cancel_request() { return acting("/disconnect.php", {{"type", "CancelRequest"}}); }
  Got first_report(const std::string& gid, const std::string& tbl) {
    return acting("/game.php", {{"gameid", gid}, {"type", "ShowGame"}, {"tbl", tbl}});
  }
  Got report(const std::string& gid, const std::string& tbl, const std::string& msg = "") {
    return acting("/game.php", {{"gameid", gid}, {"type", "ShowGame"}, {"tbl", tbl}, {"msg", msg}});
  }
  Got claim(const std::string& gid, const std::string& tbl) {
    return acting("/game.php", {{"gameid", gid}, {"type", "Win"}, {"tbl", tbl}});
  }
  Got leave(const std::string& gid) { return acting("/disconnect.php", {{"gameid", gid}, {"type", "CancelGame"}}); }
  Got show_request() { return acting("/request.php", {{"type", "ShowRequest"}}); }
  Got answer(const std::string& type, const std::string& rid) {
    return acting("/request.php", {{"type", type}, {"requestid", rid}});
  }
  wire::JsonProfileResponse stats(const std::string& who = "") {
    Got g = c.get(url("/profile.php", {{"username", who.empty() ? name : who}}));
    wire::JsonProfileResponse p;
    EXPECT_TRUE(has(g.body, "Profile")) << g.body;
    wire::parse_record(g.body, p);
    return p;
  }
  wire::JsonLeaderBoardResponse board(const std::string& type) {
    Got g = c.get(url("/leaderboard.php", {{"type", type}, {"username", name}}));
    wire::JsonLeaderBoardResponse b;
    EXPECT_TRUE(has(g.body, "LeaderBoard")) << g.body;
    wire::parse_record(g.body, b);
    return b;
  }

  Client c;
  std::string name;
  std::string device;
};

inline wire::JsonResponse record(const Got& g) {
  wire::JsonResponse r;
  EXPECT_EQ(g.status, 200);
  EXPECT_TRUE(wire::parse_record(g.body, r)) << g.body;
  return r;
}

// The board a rightful win claim on this game record carries.
inline std::string full(const wire::JsonResponse& r) { return full_board(r.rowCol, r.tbl).value_or(""); }

// The board of this game record with only its first `cells` letter cells found (as hints find them).
inline std::string found_first(const wire::JsonResponse& r, int cells = 1) {
  std::string b = full(r);
  for (char& c : b) {
    if (c == '2' && cells-- <= 0) c = '1';
  }
  return b;
}

// Pairs two registered players through match-making; returns the record the second one got.
inline wire::JsonResponse pair_records(Player& a, Player& b) {
  EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");
  Got found = b.connect("FirstRequest");
  EXPECT_TRUE(has(found.body, "ShowGame")) << found.body;
  auto rb = record(found);
  auto ra = record(a.connect("WaitForConnect"));
  EXPECT_EQ(ra.gameID, rb.gameID);
  return rb;
}

inline std::string pair_up(Player& a, Player& b) { return pair_records(a, b).gameID; }

}  // namespace pellix::server::testing
