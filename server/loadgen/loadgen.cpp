// pellix-loadgen: simulated players against pellix-server, or a plain URL against any HTTP server.
//
// Paced mode: sets up N matches through the real endpoints (sign-up, invitation, acceptance, first
// reports), then every player polls its match every 1.3 s on its own keep-alive connection, as the game
// does. Saturation mode: a fixed number of connections send requests back to back.
#include "online/wire.h"
#include "server/levels.h"
#include "server/query.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace w = pellix::wire;
using pellix::server::percent_encode;

namespace {

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;
  int matches = 100;
  double duration = 30;
  double warmup = 3;
  int interval_ms = 1300;
  int threads = 4;
  int setup_threads = 16;
  bool saturate = false;
  int connections = 64;
  int per_connection = 1;  // players sharing one connection in paced mode
  std::string url;  // saturation against a fixed target, without set-up
  std::string prefix;
  int sources = 1;  // loopback source addresses the connections are spread over
  int word_every = 0;  // paced mode: every Nth poll of a player carries its board with one more word found
  bool mixed = false;  // the mixed load of a day of play, back to back on --connections workers
  int match_polls = 150;
  bool spin = false;  // the loops poll without sleeping
  std::string confirmed;  // with --mixed: a file that gets a line for each change a reply confirmed
};

constexpr const char* kUsage = R"(usage: pellix-loadgen [options]
  --host ADDR        server address (default 127.0.0.1; loopback only is intended)
  --port N           server port (default 8080)
  --matches N        simulated concurrent matches, two players each (default 100)
  --duration S       measured seconds (default 30)
  --warmup S         seconds before measuring starts (default 3)
  --interval-ms N    match poll interval per player (default 1300)
  --threads N        client event loops (default 4)
  --players-per-connection N  paced mode: players whose polls share one connection (default 1)
  --saturate         send back to back on --connections connections instead of pacing
  --connections N    connections for --saturate (default 64)
  --url PATH         with --saturate: request PATH and skip the match set-up (e.g. nginx's static file)
  --prefix TEXT      start of the generated player names (default: random)
  --sources N        spread connections over N loopback source addresses, 127.1.0.1 upwards, so that the
                     server's limits per remote address hold as they would for many clients (default 1:
                     the kernel's choice)
  --setup-threads N  paced mode: matches set up at once (default 16); the whole set-up must stay well within
                     the 15 s after which a match that one side has not reported on goes to the other
  --mixed            instead of match polls alone, the requests of whole sessions back to back on each of
                     --connections workers (see README.md for the proportions)
  --match-polls N    with --mixed: polls per match, both players together (default 150)
  --confirmed FILE   with --mixed: write a line for each change a reply confirmed ("signup NAME",
                     "gift NAME" for a login's daily gift, "win NAME GAMEID"), for checking the store after

  --spin             the client's loops look for work without ever sleeping: on loopback the server's send
                     then wakes no client thread, a cost a client across the network puts on its own machine
  --word-every N     paced mode: every Nth poll of a player finds the level's next word (once all are
                     found the board stays); default 0: the board never changes
)";

// The i-th of the loopback source addresses: all of 127/8 is this machine.
asio::ip::address source_address(int i) {
  return asio::ip::make_address_v4(0x7f010001u + static_cast<unsigned>(i));
}

void raise_fd_limit(rlim_t want) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  if (rl.rlim_max < want) {
    rlimit up{want, want};
    if (setrlimit(RLIMIT_NOFILE, &up) == 0) return;
  }
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
}

// Blocking client for the set-up phase.
class SyncClient {
 public:
  SyncClient(const tcp::endpoint& ep, std::optional<asio::ip::address> source = std::nullopt) : stream_(io_) {
    if (source) {
      stream_.socket().open(tcp::v4());
      stream_.socket().bind(tcp::endpoint(*source, 0));
    }
    stream_.connect(ep);
  }
  std::string get(const std::string& target, int& status) {
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "loadgen");
    http::write(stream_, req);
    http::response<http::string_body> res;
    http::read(stream_, buf_, res);
    status = static_cast<int>(res.result_int());
    return res.body();
  }

 private:
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
};

struct Player {
  std::string name;
  std::string game_id;
};

// A full-size board with nothing found: it claims nothing, so the server takes it whatever the level.
const std::string kBoard = [] {
  std::string b;
  for (int r = 0; r < 9; ++r) b += "1111011113";
  return b;
}();

std::string credential(const std::string& name) { return "&deviceid=lg-" + percent_encode(name); }

// Registers both players, pairs them through an accepted invitation and sends the first reports.
// The match's level comes back in `level` (its rows and columns and its table), for boards that fit it.
bool set_up_match(SyncClient& c, const std::string& a, const std::string& b, std::string& gid, std::string& why,
                  w::JsonResponse* level = nullptr) {
  int st = 0;
  auto get = [&](const std::string& t) { return c.get(t, st); };
  for (const auto& n : {a, b}) {
    std::string r = get("/register.php?type=Register&username=" + percent_encode(n) + "&deviceid=lg-" +
                        percent_encode(n) + "&market=3");
    if (r.find(w::kRegisterSuccess) == std::string::npos) return why = "register: " + r, false;
  }
  std::string inv = "/connect.php?username=" + percent_encode(a) + "&type=ConnectToFriend&otherusername=" +
                    percent_encode(b) + credential(a);
  if (std::string r = get(inv); r != w::kWaitForAccept) return why = "invite: " + r, false;
  w::JsonRequestResponse rr;
  std::string shown = get("/request.php?username=" + percent_encode(b) + "&type=ShowRequest" + credential(b));
  if (!w::parse_record(shown, rr) || rr.requestID.empty()) return why = "show request: " + shown, false;
  w::JsonResponse game;
  std::string acc = get("/request.php?username=" + percent_encode(b) + "&type=AcceptRequest&requestid=" +
                        rr.requestID + credential(b));
  if (!w::parse_record(acc, game) || game.gameID.empty()) return why = "accept: " + acc, false;
  gid = game.gameID;
  if (level) *level = game;
  w::JsonResponse mine;
  std::string found = get(inv);
  if (!w::parse_record(found, mine) || mine.gameID != gid) return why = "invite answer: " + found, false;
  for (const auto& n : {a, b}) {
    std::string r = get("/game.php?username=" + percent_encode(n) + "&gameid=" + gid + "&type=ShowGame&tbl=" +
                        kBoard + credential(n));
    if (r.find(w::kShowGame) == std::string::npos) return why = "first report: " + r, false;
  }
  return true;
}

struct Stats {
  std::vector<std::uint32_t> latency_us;
  std::uint64_t ok = 0;
  std::uint64_t errors = 0;
  std::uint64_t overruns = 0;  // a tick came while the previous poll was still in flight
  std::uint64_t reconnects = 0;
  std::string first_error;
};

std::atomic<bool> recording{false};
std::atomic<bool> stopping{false};
int word_every = 0;

// A word's cells marked found on the board inside a request target ("&tbl=..."). The server takes a
// board word by word, as play fills it, so a word is found whole.
void find_word(std::string& target, const std::vector<std::uint8_t>& cells) {
  const auto at = target.find("&tbl=");
  if (at == std::string::npos) return;
  const auto end = std::min(target.find('&', at + 5), target.size());
  for (std::uint8_t cell : cells) {
    if (at + 5 + cell < end) target[at + 5 + cell] = '2';
  }
}

// One keep-alive connection carrying the polls of one or more players, each on its own schedule. A poll
// that falls due while the connection is busy waits its turn; its latency counts from when it fell due.
class Poller : public std::enable_shared_from_this<Poller> {
 public:
  struct Slot {
    std::string plain;
    std::string with_msg;  // every 20th poll carries a message
    std::shared_ptr<const std::vector<std::vector<std::uint8_t>>> words;  // the level's, in finding order
    std::size_t found = 0;
    Clock::time_point next{};
    std::uint64_t polls = 0;
    bool pending = false;
  };

  Poller(asio::io_context& io, Stats& stats, tcp::endpoint ep, std::optional<asio::ip::address> source,
         std::vector<Slot> slots, std::string expect, std::chrono::milliseconds interval, bool saturate)
      : stream_(io), timer_(io), stats_(stats), ep_(ep), source_(source), slots_(std::move(slots)),
        expect_(std::move(expect)), interval_(interval), saturate_(saturate) {}

  void start(std::mt19937& rng) {
    const auto now = Clock::now();
    for (auto& s : slots_) {
      s.next = now + std::chrono::milliseconds(
                         std::uniform_int_distribution<int>(0, static_cast<int>(interval_.count()) - 1)(rng));
    }
    connect();
  }

 private:
  void connect() {
    if (source_) {
      beast::error_code ec;
      stream_.socket().open(tcp::v4(), ec);
      stream_.socket().set_option(asio::socket_base::reuse_address(true), ec);
      stream_.socket().bind(tcp::endpoint(*source_, 0), ec);
    }
    stream_.async_connect(ep_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->fail("connect: " + ec.message());
        self->retry_later();
        return;
      }
      beast::error_code ignored;
      self->stream_.socket().set_option(tcp::no_delay(true), ignored);
      self->connected_ = true;
      if (self->saturate_) {
        self->due_.emplace_back(0, Clock::now());
        self->send_next();
      } else {
        self->schedule();
      }
    });
  }

  void retry_later() {
    if (stopping) return;
    ++stats_.reconnects;
    connected_ = false;
    beast::error_code ignored;
    stream_.socket().close(ignored);
    auto t = std::make_shared<asio::steady_timer>(stream_.get_executor(), std::chrono::seconds(1));
    t->async_wait([self = shared_from_this(), t](beast::error_code ec) {
      if (!ec) self->connect();
    });
  }

  void schedule() {
    if (stopping || slots_.empty()) return;
    auto first = std::min_element(slots_.begin(), slots_.end(),
                                  [](const Slot& a, const Slot& b) { return a.next < b.next; });
    timer_.expires_at(first->next);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < self->slots_.size(); ++i) {
        Slot& s = self->slots_[i];
        if (s.next > now) continue;
        s.next += self->interval_;
        if (s.pending) {
          if (recording) ++self->stats_.overruns;
          continue;
        }
        s.pending = true;
        self->due_.emplace_back(i, now);
      }
      if (!self->busy_ && self->connected_) self->send_next();
      self->schedule();
    });
  }

  void send_next() {
    if (stopping || due_.empty()) return;
    busy_ = true;
    auto [i, t_due] = due_.front();
    due_.pop_front();
    current_ = i;
    t0_ = t_due;
    Slot& s = slots_[i];
    ++s.polls;
    // Every word found, the board stays as it is.
    if (word_every > 0 && s.polls % static_cast<std::uint64_t>(word_every) == 0 && s.words &&
        s.found < s.words->size()) {
      const auto& cells = (*s.words)[s.found++];
      find_word(s.plain, cells);
      if (!s.with_msg.empty()) find_word(s.with_msg, cells);
    }
    req_ = {http::verb::get, (!s.with_msg.empty() && s.polls % 20 == 0) ? s.with_msg : s.plain, 11};
    req_.set(http::field::host, "loadgen");
    req_.keep_alive(true);
    http::async_write(stream_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->broken("write: " + ec.message());
      self->res_ = {};
      http::async_read(self->stream_, self->buf_, self->res_,
                       [self](beast::error_code ec2, std::size_t) { self->on_read(ec2); });
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) return broken("read: " + ec.message());
    const auto now = Clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - t0_).count();
    busy_ = false;
    slots_[current_].pending = false;
    const bool good = res_.result_int() == 200 && res_.body().find(expect_) != std::string::npos;
    if (recording) {
      stats_.latency_us.push_back(static_cast<std::uint32_t>(us));
      if (good) {
        ++stats_.ok;
      } else {
        fail("reply " + std::to_string(res_.result_int()) + ": " + res_.body().substr(0, 80));
      }
    }
    if (saturate_) due_.emplace_back(current_, now);
    send_next();
  }

  void broken(const std::string& why) {
    busy_ = false;
    for (auto& s : slots_) s.pending = false;
    due_.clear();
    if (stopping) return;
    fail(why);
    retry_later();
  }

  void fail(const std::string& why) {
    if (!recording) return;
    ++stats_.errors;
    if (stats_.first_error.empty()) stats_.first_error = why;
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  Stats& stats_;
  tcp::endpoint ep_;
  std::optional<asio::ip::address> source_;
  std::vector<Slot> slots_;
  std::deque<std::pair<std::size_t, Clock::time_point>> due_;
  std::string expect_;
  std::chrono::milliseconds interval_;
  bool saturate_;
  bool connected_ = false;
  bool busy_ = false;
  std::size_t current_ = 0;
  Clock::time_point t0_;
  http::request<http::empty_body> req_;
  http::response<http::string_body> res_;
  beast::flat_buffer buf_;
};

bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (a == "--mixed") {
      o.mixed = true;
      continue;
    }
    if (a == "--saturate") {
      o.saturate = true;
      continue;
    }
    if (a == "--spin") {
      o.spin = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    try {
      if (a == "--host") o.host = v;
      else if (a == "--port") o.port = static_cast<std::uint16_t>(std::stoi(v));
      else if (a == "--matches") o.matches = std::stoi(v);
      else if (a == "--duration") o.duration = std::stod(v);
      else if (a == "--warmup") o.warmup = std::stod(v);
      else if (a == "--interval-ms") o.interval_ms = std::stoi(v);
      else if (a == "--threads") o.threads = std::max(1, std::stoi(v));
      else if (a == "--connections") o.connections = std::max(1, std::stoi(v));
      else if (a == "--players-per-connection") o.per_connection = std::max(1, std::stoi(v));
      else if (a == "--url") o.url = v;
      else if (a == "--prefix") o.prefix = v;
      else if (a == "--sources") o.sources = std::max(1, std::stoi(v));
      else if (a == "--setup-threads") o.setup_threads = std::max(1, std::stoi(v));
      else if (a == "--word-every") o.word_every = std::max(0, std::stoi(v));
      else if (a == "--match-polls") o.match_polls = std::max(2, std::stoi(v));
      else if (a == "--confirmed") o.confirmed = v;
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The mixed load: each worker plays whole sessions back to back with its own two players (and a third that
// only queues), through one keep-alive connection: two logins, a queue place taken and withdrawn, an
// invitation sent, seen and accepted, both first reports, --match-polls polls with a word found every
// 10th and a message every 20th, a leave (the other side's win, counted), a leaderboard and a profile; and
// every 20th session a new player signs up. Every request is timed; a reply with a status other than 200
// is an error.
int run_mixed(const Options& o, const tcp::endpoint& ep) {
  std::vector<Stats> stats(static_cast<std::size_t>(o.connections));
  std::vector<std::uint64_t> sessions(stats.size(), 0);
  std::vector<std::thread> workers;
  std::mutex confirmed_mu;
  std::FILE* confirmed = o.confirmed.empty() ? nullptr : std::fopen(o.confirmed.c_str(), "w");
  auto confirm = [&](const std::string& line) {
    if (!confirmed) return;
    std::lock_guard lock(confirmed_mu);
    std::fprintf(confirmed, "%s\n", line.c_str());
  };
  const auto t_start = Clock::now();
  const auto t_rec = t_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
  const auto t_end = t_rec + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration));
  for (std::size_t k = 0; k < stats.size(); ++k) {
    workers.emplace_back([&, k] {
      Stats& st = stats[k];
      std::optional<asio::ip::address> source;
      if (o.sources > 1) source = source_address(static_cast<int>(k % static_cast<std::size_t>(o.sources)));
      std::unique_ptr<SyncClient> c;
      int status = 0;
      auto get = [&](const std::string& t) -> std::string {
        const auto t0 = Clock::now();
        std::string body;
        try {
          if (!c) c = std::make_unique<SyncClient>(ep, source);
          body = c->get(t, status);
        } catch (const std::exception& e) {
          c.reset();
          status = 0;
          body = e.what();
        }
        const auto now = Clock::now();
        if (now >= t_rec && now < t_end) {
          st.latency_us.push_back(static_cast<std::uint32_t>(
              std::chrono::duration_cast<std::chrono::microseconds>(now - t0).count()));
          if (status == 200) {
            ++st.ok;
          } else {
            if (st.first_error.empty()) st.first_error = std::to_string(status) + " " + t.substr(0, t.find('?')) + ": " + body;
            ++st.errors;
          }
        }
        if (status != 200) c.reset();  // the node may have closed it
        return body;
      };
      const std::string tag = o.prefix + std::to_string(k) + "_";
      const std::string a = tag + "a", b = tag + "b", q = tag + "q";
      auto as = [](const std::string& n) { return "&username=" + percent_encode(n) + credential(n); };
      auto sign_up = [&](const std::string& n) {
        const std::string r =
            get("/register.php?type=Register&username=" + percent_encode(n) + "&deviceid=lg-" + percent_encode(n) + "&market=3");
        if (status == 200 && r.rfind(w::kRegisterSuccess, 0) == 0) confirm("signup " + n);
      };
      for (const auto& n : {a, b, q}) sign_up(n);
      for (std::uint64_t round = 0; Clock::now() < t_end; ++round) {
        ++sessions[k];
        if (round % 20 == 19) sign_up(tag + "n" + std::to_string(round));
        for (const auto& n : {a, b}) {
          const std::string r = get("/login.php?versioncode=4&usercoin=100&usermaxlevel=10" + as(n));
          if (status == 200 && r != std::string(w::kNoUpdate) + "|0") confirm("gift " + n);
        }
        get("/connect.php?type=FirstRequest" + as(q));
        get("/disconnect.php?type=CancelRequest" + as(q));
        const std::string inv = "/connect.php?type=ConnectToFriend&otherusername=" + percent_encode(b) + as(a);
        get(inv);
        w::JsonRequestResponse rr;
        if (!w::parse_record(get("/request.php?type=ShowRequest" + as(b)), rr) || rr.requestID.empty()) continue;
        w::JsonResponse game;
        if (!w::parse_record(get("/request.php?type=AcceptRequest&requestid=" + rr.requestID + as(b)), game)) continue;
        get(inv);
        // Each side finds the level's words one by one, as play does (a board that does not fit the level,
        // or cells without a whole word, would be refused).
        const auto full = pellix::server::full_board(game.rowCol, game.tbl);
        const auto words = pellix::server::word_cells(game.rowCol, game.tbl);
        std::string start = full ? *full : kBoard;
        std::replace(start.begin(), start.end(), '2', '1');
        std::string boards[2] = {start, start};
        std::size_t found[2] = {0, 0};
        for (int i = 0; i < o.match_polls; ++i) {
          const int who = i % 2;
          if (i % 20 == 10 && full && found[who] < words.size()) {
            for (std::uint8_t cell : words[found[who]++]) boards[who][cell] = '2';
          }
          std::string t = "/game.php?type=ShowGame&gameid=" + game.gameID + "&tbl=" + boards[who] +
                          (i % 40 == 39 ? "&msg=Sticker%3A5" : "") + as(who ? b : a);
          get(t);
        }
        get("/disconnect.php?type=CancelGame&gameid=" + game.gameID + as(a));
        const std::string told = get("/game.php?type=ShowGame&gameid=" + game.gameID + "&tbl=" + boards[1] + as(b));
        if (status == 200 && told == w::kYouWin) confirm("win " + b + " " + game.gameID);
        get("/leaderboard.php?type=" + std::string(round % 2 ? "today" : "total") + "&username=" + percent_encode(b));
        get("/profile.php?username=" + percent_encode(a));
      }
    });
  }
  for (auto& t : workers) t.join();
  if (confirmed) std::fclose(confirmed);
  Stats all;
  std::uint64_t rounds = 0;
  for (std::size_t k = 0; k < stats.size(); ++k) {
    all.latency_us.insert(all.latency_us.end(), stats[k].latency_us.begin(), stats[k].latency_us.end());
    all.ok += stats[k].ok;
    all.errors += stats[k].errors;
    if (all.first_error.empty()) all.first_error = stats[k].first_error;
    rounds += sessions[k];
  }
  std::sort(all.latency_us.begin(), all.latency_us.end());
  auto pct = [&](double p) {
    if (all.latency_us.empty()) return 0.0;
    return all.latency_us[static_cast<std::size_t>(p * static_cast<double>(all.latency_us.size() - 1))] / 1000.0;
  };
  std::printf("mode: mixed, %d workers, %d polls a match; %llu sessions begun\n", o.connections, o.match_polls,
              static_cast<unsigned long long>(rounds));
  std::printf("measured %.1f s: %zu requests, %.0f req/s, %llu ok, %llu errors\n", o.duration, all.latency_us.size(),
              static_cast<double>(all.latency_us.size()) / o.duration, static_cast<unsigned long long>(all.ok),
              static_cast<unsigned long long>(all.errors));
  std::printf("latency ms: p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", pct(0.5), pct(0.9), pct(0.99),
              pct(0.999), pct(1.0));
  if (!all.first_error.empty()) std::printf("first error: %s\n", all.first_error.c_str());
  return 0;
}

int main(int argc, char** argv) {
  Options o;
  if (!parse_args(argc, argv, o)) {
    std::cerr << kUsage;
    return 2;
  }
  raise_fd_limit(200000);
  word_every = o.word_every;
  const tcp::endpoint ep(asio::ip::make_address(o.host), o.port);
  if (o.prefix.empty()) {
    std::mt19937 rng(std::random_device{}());
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 5; ++i) o.prefix += letters[rng() % 26];
  }
  if (o.mixed) return run_mixed(o, ep);

  // Targets the pollers send: one per player, or the fixed URL.
  struct Target {
    std::string plain, with_msg;
    std::shared_ptr<const std::vector<std::vector<std::uint8_t>>> words;
  };
  std::vector<Target> targets;
  const int matches = o.url.empty() ? (o.saturate ? std::max(1, o.connections / 2) : o.matches) : 0;
  const bool paced_matches = o.url.empty() && !o.saturate;

  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<Stats> stats(static_cast<std::size_t>(o.threads));
  for (int t = 0; t < o.threads; ++t) loops.push_back(std::make_unique<asio::io_context>(1));
  // The loops run from the start: a paced match polls as soon as it is set up, since a set-up longer
  // than the server's silence time would otherwise have its first matches decided before any is measured.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
  for (auto& l : loops) keep.push_back(asio::make_work_guard(*l));
  std::vector<std::thread> threads;
  for (auto& l : loops) {
    threads.emplace_back([l = l.get(), spin = o.spin] {
      if (!spin) return static_cast<void>(l->run());
      while (!l->stopped()) l->poll();
    });
  }
  auto stop_loops = [&] {
    stopping = true;
    keep.clear();
    for (auto& l : loops) l->stop();
    for (auto& t : threads) t.join();
    threads.clear();
  };
  const std::string expect = o.url.empty() ? std::string(w::kShowGame) : std::string();
  const auto interval = std::chrono::milliseconds(o.interval_ms);
  const std::size_t per = o.saturate ? 1 : static_cast<std::size_t>(o.per_connection);
  std::mutex rng_mu;
  std::mt19937 rng(42);
  // Connection c polls targets c*per up to the next connection's (round the list when saturating).
  auto start_connection = [&](std::size_t c) {
    std::vector<Poller::Slot> slots;
    for (std::size_t k = c * per; k < (c + 1) * per; ++k) {
      if (!o.saturate && k >= targets.size()) break;
      const Target& tg = targets[k % targets.size()];
      Poller::Slot s;
      s.plain = tg.plain;
      s.with_msg = tg.with_msg;
      s.words = tg.words;
      slots.push_back(std::move(s));
    }
    const std::size_t t = c % loops.size();
    std::optional<asio::ip::address> source;
    if (o.sources > 1) source = source_address(static_cast<int>(c % static_cast<std::size_t>(o.sources)));
    auto poller = std::make_shared<Poller>(*loops[t], stats[t], ep, source, std::move(slots), expect, interval, o.saturate);
    std::mt19937 own;
    {
      std::lock_guard lock(rng_mu);
      own.seed(rng());
    }
    asio::post(*loops[t], [poller, own]() mutable { poller->start(own); });
  };

  std::size_t conns = 0;
  if (o.url.empty()) {
    std::vector<Player> players(static_cast<std::size_t>(matches) * 2);
    targets.resize(players.size());
    conns = o.saturate ? static_cast<std::size_t>(o.connections) : (targets.size() + per - 1) / per;
    // Paced: how many of each connection's targets are still being set up.
    std::vector<std::atomic<std::size_t>> missing(paced_matches ? conns : 0);
    for (std::size_t c = 0; c < missing.size(); ++c) missing[c] = std::min(per, targets.size() - c * per);
    std::atomic<int> next{0}, failed{0};
    std::mutex err_mu;
    std::string first_error;
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < o.setup_threads; ++t) {
      pool.emplace_back([&] {
        try {
          for (int i; (i = next++) < matches;) {
            // Each match is set up from its own connection, the sources taken in turn.
            SyncClient c(ep, o.sources > 1 ? std::optional(source_address(i % o.sources)) : std::nullopt);
            auto& a = players[static_cast<std::size_t>(2 * i)];
            auto& b = players[static_cast<std::size_t>(2 * i + 1)];
            a.name = o.prefix + "a" + std::to_string(i);
            b.name = o.prefix + "b" + std::to_string(i);
            std::string gid, why;
            w::JsonResponse level;
            if (!set_up_match(c, a.name, b.name, gid, why, &level)) {
              ++failed;
              std::lock_guard lock(err_mu);
              if (first_error.empty()) first_error = why;
              continue;
            }
            a.game_id = b.game_id = gid;
            // Boards of the level's own shape, so that words found on them are taken.
            const auto full = pellix::server::full_board(level.rowCol, level.tbl);
            std::string board = full ? *full : kBoard;
            std::replace(board.begin(), board.end(), '2', '1');
            std::shared_ptr<const std::vector<std::vector<std::uint8_t>>> words;
            if (full) {
              words = std::make_shared<const std::vector<std::vector<std::uint8_t>>>(
                  pellix::server::word_cells(level.rowCol, level.tbl));
            }
            for (std::size_t k : {static_cast<std::size_t>(2 * i), static_cast<std::size_t>(2 * i + 1)}) {
              const Player& p = players[k];
              std::string base = "/game.php?username=" + percent_encode(p.name) + "&gameid=" + p.game_id +
                                 "&type=ShowGame&tbl=" + board;
              targets[k] = {base + "&msg=" + credential(p.name), base + "&msg=Sticker%3A5" + credential(p.name), words};
              if (paced_matches && missing[k / per].fetch_sub(1, std::memory_order_acq_rel) == 1) start_connection(k / per);
            }
          }
        } catch (const std::exception& e) {
          ++failed;
          std::lock_guard lock(err_mu);
          if (first_error.empty()) first_error = e.what();
        }
      });
    }
    for (auto& t : pool) t.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("set-up: %d matches (%d players) in %.1f s, %d failed%s%s\n", matches, matches * 2, secs,
                failed.load(), first_error.empty() ? "" : ": ", first_error.c_str());
    std::fflush(stdout);  // a script may wait for this line to start measuring
    if (failed > 0) {
      stop_loops();
      return 1;
    }
  } else {
    for (int i = 0; i < o.connections; ++i) targets.push_back({o.url, "", nullptr});
    conns = static_cast<std::size_t>(o.connections);
  }
  // Saturation starts every connection at once, after the set-up.
  if (!paced_matches) {
    for (std::size_t c = 0; c < conns; ++c) start_connection(c);
  }

  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  // The client's own CPU while measuring: a client short of cores would pass for a slow server.
  auto cpu_seconds = [] {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
  };
  recording = true;
  const auto m0 = Clock::now();
  const double cpu0 = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.duration));
  recording = false;
  const double cpu = cpu_seconds() - cpu0;
  const double measured = std::chrono::duration<double>(Clock::now() - m0).count();
  stop_loops();

  Stats all;
  for (auto& s : stats) {
    all.latency_us.insert(all.latency_us.end(), s.latency_us.begin(), s.latency_us.end());
    all.ok += s.ok;
    all.errors += s.errors;
    all.overruns += s.overruns;
    all.reconnects += s.reconnects;
    if (all.first_error.empty()) all.first_error = s.first_error;
  }
  std::sort(all.latency_us.begin(), all.latency_us.end());
  auto pct = [&](double p) {
    if (all.latency_us.empty()) return 0.0;
    auto idx = static_cast<std::size_t>(p * static_cast<double>(all.latency_us.size() - 1));
    return all.latency_us[idx] / 1000.0;
  };
  const double total = static_cast<double>(all.latency_us.size());
  if (o.saturate) {
    std::printf("mode: saturate, %d connections, target %s\n", o.connections, o.url.empty() ? "match poll" : o.url.c_str());
  } else {
    std::printf("mode: paced, %d matches, %zu players on %zu connections, poll every %d ms\n", matches,
                targets.size(), conns, o.interval_ms);
  }
  std::printf("measured %.1f s: %.0f requests, %.0f req/s, %llu ok, %llu errors, %llu overruns, %llu reconnects\n",
              measured, total, total / measured, static_cast<unsigned long long>(all.ok),
              static_cast<unsigned long long>(all.errors), static_cast<unsigned long long>(all.overruns),
              static_cast<unsigned long long>(all.reconnects));
  std::printf("latency ms: p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", pct(0.5), pct(0.9), pct(0.99),
              pct(0.999), pct(1.0));
  if (total > 0)
    std::printf("client CPU while measuring: %.1f s on %d loops, %.1f us a request\n", cpu, o.threads,
                1e6 * cpu / total);
  if (!all.first_error.empty()) std::printf("first error: %s\n", all.first_error.c_str());
  return all.errors == 0 ? 0 : 1;
}
