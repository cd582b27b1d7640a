// The real server under a scripted load of sign-ups, logins and matches, killed with SIGKILL at random
// moments and started again on the same store. Afterwards every reply the load saw confirmed is in the
// store, no gift was paid twice, results are counted once and the file is sound.
//   pellix_server_crash --server PATH [--kills N] [--seed S]
#include "harness.h"

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

extern char** environ;

namespace {

using namespace pellix::server;
using namespace pellix::server::testing;
namespace w = pellix::wire;
using namespace std::chrono_literals;

// The server program as a child; its port read from its first line.
class Program {
 public:
  Program(const std::string& bin, const std::filesystem::path& dir) : bin_(bin), dir_(dir) {}
  ~Program() { kill(SIGKILL); }

  bool start() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string data = (dir_ / "store.db").string(), levels = (dir_ / "levels.db").string();
    const std::string log = (dir_ / "server.log").string();
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> args = {bin_,    "--port", "0", "--threads", "2", "--data", data, "--levels", levels,
                                     "--quiet", "--rate-per-address", "0", "--rate-per-player", "0",
                                     "--signups-per-minute", "0", "--word-floor-ms", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, bin_.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      return false;
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) return false;
    port = std::stoi(line.substr(colon + 1));
    return true;
  }

  void kill(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::atomic<int> port{0};

 private:
  std::string bin_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

// What the load saw confirmed.
struct Journal {
  std::mutex mu;
  std::map<std::string, int> signup_gifts;  // name -> replies with a gift
  std::map<std::string, int> daily_gifts;   // name -> replies with a gift
  std::map<std::string, std::string> wins;  // game id -> winner's name
  std::set<std::string> names;
  int lost_matches = 0;  // a match whose pairing was confirmed and that nobody left, answered "Canceled"
  int replies = 0;
};

class Load {
 public:
  Load(Program& p, Journal& j, int id, unsigned seed) : program_(p), journal_(j), id_(id), rng_(seed) {}

  void run(const std::atomic<bool>& stop) {
    while (!stop) {
      try {
        step();
      } catch (const std::exception&) {
        client_.reset();  // killed under us: reconnect to wherever it runs now
        std::this_thread::sleep_for(10ms);
      }
    }
  }

 private:
  Got get(const std::string& target) {
    if (!client_) client_ = std::make_unique<Client>(static_cast<std::uint16_t>(program_.port.load()));
    Got g = client_->get(target);
    std::lock_guard lock(journal_.mu);
    ++journal_.replies;
    return g;
  }

  std::string acting(const std::string& path, const std::string& name, const std::string& rest) {
    return path + "?username=" + name + rest + "&deviceid=dev-" + name;
  }

  void step() {
    if (players_.size() < 2 || rng_() % 4 == 0) return sign_up();
    if (rng_() % 3 == 0) return log_in();
    play();
  }

  void sign_up() {
    // A sign-up whose reply was lost is sent again under the same name, as the game does.
    if (pending_name_.empty()) pending_name_ = "load" + std::to_string(id_) + "_" + std::to_string(next_++);
    Got g = get("/register.php?type=Register&username=" + pending_name_ + "&deviceid=dev-" + pending_name_ + "&market=3");
    if (g.status != 200 || g.body.rfind("RegisterSuccess|", 0) != 0) return;
    {
      std::lock_guard lock(journal_.mu);
      journal_.names.insert(pending_name_);
      if (g.body != "RegisterSuccess|0") ++journal_.signup_gifts[pending_name_];
    }
    players_.push_back(pending_name_);
    pending_name_.clear();
  }

  void log_in() {
    const std::string& n = players_[rng_() % players_.size()];
    Got g = get("/login.php?username=" + n + "&deviceid=dev-" + n + "&versioncode=4&%20usercoin=10&usermaxlevel=3");
    if (g.status == 200 && g.body.rfind("NoUpdate|", 0) == 0 && g.body != "NoUpdate|0") {
      std::lock_guard lock(journal_.mu);
      ++journal_.daily_gifts[n];
    }
  }

  void play() {
    if (game_.empty()) return start_match();
    const std::string& me = rng_() % 2 ? a_ : b_;
    const std::string& other = me == a_ ? b_ : a_;
    const int roll = static_cast<int>(rng_() % 10);
    if (roll == 0) {
      tried_leave_ = true;  // from here a "Canceled" may be the answer to a leave whose reply was lost
      Got g = get(acting("/disconnect.php", me, "&gameid=" + game_ + "&type=CancelGame"));
      if (g.body == "Canceled") {
        // A leave is answered so also when the match was already over (decided by a request whose reply
        // was lost, or by the silence rule): the other player's next poll tells who won.
        Got o = get(acting("/game.php", other, "&gameid=" + game_ + "&type=ShowGame&tbl=13"));
        if (o.body == "YouWin!") winner_ = other;
        else if (o.body == "YouLose!") winner_ = me;
        else return game_over();
      }
    } else if (roll == 1) {
      Got g = get(acting("/game.php", me, "&gameid=" + game_ + "&type=Win&tbl=" + board_));
      if (g.body == "YouWin!") winner_ = me;
    } else {
      Got g = get(acting("/game.php", me, "&gameid=" + game_ + "&type=ShowGame&tbl=13"));
      if (g.body == "Canceled" && !tried_leave_) {
        std::lock_guard lock(journal_.mu);
        ++journal_.lost_matches;
        std::cerr << "match " << game_ << " lost\n";
      }
      if (g.body == "YouWin!") winner_ = me;
      if (g.body == "YouLose!") winner_ = other;
      if (g.body == "Canceled" || g.body.rfind("You", 0) == 0) game_over();
    }
    if (!winner_.empty()) {
      std::lock_guard lock(journal_.mu);
      journal_.wins[game_] = winner_;
      game_over();
    }
  }

  void game_over() {
    game_.clear();
    winner_.clear();
    tried_leave_ = false;
  }

  void start_match() {
    a_ = players_[rng_() % players_.size()];
    do b_ = players_[rng_() % players_.size()];
    while (b_ == a_);
    const std::string invite = acting("/connect.php", a_, "&type=ConnectToFriend&otherusername=" + b_);
    if (get(invite).body != "WaitForAccept") return;
    w::JsonRequestResponse rr;
    if (!w::parse_record(get(acting("/request.php", b_, "&type=ShowRequest")).body, rr)) return;
    w::JsonResponse r;
    if (!w::parse_record(get(acting("/request.php", b_, "&type=AcceptRequest&requestid=" + rr.requestID)).body, r))
      return;
    if (r.gameID.empty()) return;
    game_ = r.gameID;
    board_ = full(r);
    for (const auto& n : {a_, b_}) get(acting("/game.php", n, "&gameid=" + game_ + "&type=ShowGame&tbl=13"));
  }

  Program& program_;
  Journal& journal_;
  int id_;
  std::mt19937 rng_;
  std::unique_ptr<Client> client_;
  std::vector<std::string> players_;
  std::string pending_name_;
  int next_ = 0;
  std::string a_, b_, game_, board_, winner_;
  bool tried_leave_ = false;
};

std::string scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin;
  int kills = 3;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--server") bin = argv[i + 1];
    if (a == "--kills") kills = std::stoi(argv[i + 1]);
    if (a == "--seed") seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
  }
  if (bin.empty()) {
    std::cerr << "usage: pellix_server_crash --server PATH [--kills N] [--seed S]\n";
    return 2;
  }
  std::cout << "seed " << seed << ", " << kills << " kills" << std::endl;
  const auto dir = make_temp_dir();
  make_level_db(dir / "levels.db");
  Program program(bin, dir);
  if (!program.start()) {
    std::cerr << "the server did not start\n";
    return 1;
  }
  Journal journal;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      Load load(program, journal, i, seed + static_cast<unsigned>(i));
      load.run(stop);
    });
  }
  std::mt19937 rng(seed);
  for (int k = 0; k < kills; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 300));
    program.kill(SIGKILL);
    if (!program.start()) {
      std::cerr << "the server did not start again after kill " << k + 1 << "\n";
      stop = true;
      for (auto& t : workers) t.join();
      return 1;
    }
  }
  std::this_thread::sleep_for(100ms);
  stop = true;
  for (auto& t : workers) t.join();
  program.kill(SIGKILL);

  int faults = 0;
  auto fault = [&](const std::string& what) {
    if (++faults <= 20) std::cerr << "FAULT: " << what << "\n";
  };
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "store.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const std::string integrity = scalar(db, "PRAGMA integrity_check");
  if (integrity != "ok") fault("integrity_check: " + integrity);
  for (const auto& n : journal.names) {
    if (scalar(db, "SELECT COUNT(*) FROM accounts WHERE name = '" + n + "'") != "1") fault("confirmed sign-up lost: " + n);
  }
  for (const auto& [n, c] : journal.signup_gifts)
    if (c > 1) fault("sign-up gift paid " + std::to_string(c) + " times to " + n);
  for (const auto& [n, c] : journal.daily_gifts)
    if (c > 1) fault("daily gift paid " + std::to_string(c) + " times to " + n);
  for (const auto& [gid, winner] : journal.wins) {
    const std::string stored =
        scalar(db, "SELECT a.name FROM results r JOIN accounts a ON a.id = r.winner WHERE r.game_id = '" + gid + "'");
    if (stored != winner) fault("confirmed win of " + winner + " in " + gid + " stored as '" + stored + "'");
  }
  const std::string miscounted = scalar(
      db, "SELECT COUNT(*) FROM accounts a WHERE a.wins != (SELECT COUNT(*) FROM results r WHERE r.winner = a.id) "
          "OR a.losses != (SELECT COUNT(*) FROM results r WHERE r.loser = a.id)");
  if (miscounted != "0") fault(miscounted + " accounts whose statistics disagree with their results");
  if (journal.lost_matches > 0) fault(std::to_string(journal.lost_matches) + " running matches lost");
  sqlite3_close(db);
  std::printf("%d replies, %zu sign-ups, %zu wins confirmed; %d faults\n", journal.replies, journal.names.size(),
              journal.wins.size(), faults);
  std::error_code ec;
  if (faults == 0) std::filesystem::remove_all(dir, ec);
  else std::cerr << "store kept in " << dir << "\n";
  return faults == 0 ? 0 : 1;
}
