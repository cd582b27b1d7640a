// A real server on a loopback port with a clock the test moves, and a keep-alive client for it.
#pragma once

#include "online/wire.h"
#include "server/clock.h"
#include "server/game_server.h"
#include "server/http_server.h"
#include "server/query.h"
#include "server/sqlite_storage.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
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
  explicit Client(std::uint16_t port) : stream_(io_) {
    stream_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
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
               "INSERT INTO rt_levels VALUES(1, '23', 'سلا0م04', 'س,ل,ا,م', 'سام,', '', 2);"
               "INSERT INTO rt_levels VALUES(2, '22', 'با4ر04', 'ب,ا,ر', 'راب,', '', 1);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

class ServerFixture {
 public:
  explicit ServerFixture(Settings settings = {}) : settings_(std::move(settings)) {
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
    game_ = std::make_unique<GameServer>(settings_, std::move(levels.levels), *storage_, clock, nullptr);
    HttpOptions opt;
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

  Client client() { return Client(http_->port()); }
  GameServer& game() { return *game_; }
  std::filesystem::path dir() const { return dir_; }

  ManualClock clock;

 private:
  Settings settings_;
  std::filesystem::path dir_;
  std::unique_ptr<SqliteStorage> storage_;
  std::unique_ptr<GameServer> game_;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace pellix::server::testing
