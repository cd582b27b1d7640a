// The server under abuse: floods and loops from one client, many connections, fast clients, a big board.
// Bounds are loose on purpose: a loaded 2-core machine under the sanitizers must pass them.
#include "harness.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace pellix::server;
using namespace pellix::server::testing;
namespace w = pellix::wire;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

// Bytes the process has allocated and not freed (the sanitizer's count when it is on: its quarantine of
// freed blocks would make the resident size meaningless).
long heap_kib() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  return static_cast<long>(mallinfo2().uordblks / 1024);
#endif
}

// While `flood` runs on its own thread, a fresh connection asks now and then; the longest wait for an
// answer, from connecting to the reply, comes back.
template <class Flood>
double longest_fresh_wait(ServerFixture& server, Flood flood) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    flood();
    done = true;
  });
  double longest = 0;
  while (!done) {
    const auto t0 = Steady::now();
    Client fresh = server.client();
    EXPECT_EQ(fresh.get("/testgame.php").status, 200);
    longest = std::max(longest, std::chrono::duration<double>(Steady::now() - t0).count());
    std::this_thread::sleep_for(20ms);  // pacing of the probe, not a timing rule
  }
  t.join();
  return longest;
}

}  // namespace

TEST(Abuse, AnInvitationFloodStallsNobodyAndKeepsNothing) {
  ServerFixture server;
  Player a(server, "player_a");
  Player b(server, "player_b");
  Player c(server, "player_c");
  a.registration();
  b.registration();
  c.registration();
  const long before = heap_kib();
  const double wait = longest_fresh_wait(server, [&] {
    for (int i = 0; i < 6000; ++i) EXPECT_EQ(a.invite(i % 2 ? "player_b" : "player_c").body, "WaitForAccept");
  });
  EXPECT_LT(wait, 2.0);
  server.clock.advance(2min);
  server.game().sweep();
  const auto counts = server.game().counts();
  EXPECT_LE(counts.invites, 1u);
  EXPECT_LT(heap_kib() - before, 4 * 1024);
}

TEST(Abuse, MatchesMadeAndCalledOffInALoopAreForgottenAtOnce) {
  ServerFixture server;
  Player x(server, "player_x");
  Player y(server, "player_y");
  x.registration();
  y.registration();
  const long before = heap_kib();
  const double wait = longest_fresh_wait(server, [&] {
    for (int i = 0; i < 2000; ++i) {
      x.connect("FirstRequest");
      EXPECT_TRUE(has(y.connect("FirstRequest").body, "ShowGame"));
      EXPECT_EQ(y.cancel_request().body, "Disconnected");
    }
  });
  EXPECT_LT(wait, 2.0);
  EXPECT_EQ(server.game().counts().games, 0u);
  EXPECT_LT(heap_kib() - before, 4 * 1024);
}

TEST(Abuse, ConnectionsPerAddressAreLimitedAndSlowHeadersCut) {
  HttpOptions http;
  http.max_per_address = 3;
  http.header_timeout = 300ms;
  ServerFixture server(unlimited(), http);
  std::vector<std::unique_ptr<Client>> three;
  for (int i = 0; i < 3; ++i) {
    three.push_back(std::make_unique<Client>(server.port(), "127.0.0.5"));
    EXPECT_EQ(three.back()->get("/testgame.php").status, 200);
  }
  Client fourth(server.port(), "127.0.0.5");
  EXPECT_THROW(fourth.get("/testgame.php"), std::exception);  // closed at once
  Client other(server.port(), "127.0.0.6");
  EXPECT_EQ(other.get("/testgame.php").status, 200);
  three.pop_back();
  const auto until = Steady::now() + 5s;
  while (server.http().connections() > 3 && Steady::now() < until) std::this_thread::sleep_for(5ms);
  Client again(server.port(), "127.0.0.5");
  EXPECT_EQ(again.get("/testgame.php").status, 200);

  // A request whose headers never end is cut after the header time-out; an idle kept-alive one is not.
  Client idle(server.port(), "127.0.0.7");
  EXPECT_EQ(idle.get("/testgame.php").status, 200);  // kept alive from now on
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(server.port());
  sa.sin_addr.s_addr = htonl(0x7f000001);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  const std::string partial = "GET /testgame.php HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(::send(fd, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));
  const auto t0 = Steady::now();
  char buf[256];
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  const double cut = std::chrono::duration<double>(Steady::now() - t0).count();
  ::close(fd);
  EXPECT_GE(cut, 0.25);
  EXPECT_LT(cut, 5.0);
  EXPECT_EQ(idle.get("/testgame.php").status, 200);
}

TEST(Abuse, PastTheRoomForConnectionsNewOnesAreClosedAndTheServerGoesOn) {
  HttpOptions http;
  http.max_per_address = 0;
  http.max_connections = 4;  // what the descriptor limit leaves room for, made small
  ServerFixture server(unlimited(), http);
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<Client>(server.port(), "127.0.2." + std::to_string(i + 1)));
    EXPECT_EQ(open.back()->get("/testgame.php").status, 200);
  }
  Client over(server.port(), "127.0.2.9");
  EXPECT_THROW(over.get("/testgame.php"), std::exception);  // an answer at once, not a wait
  open.erase(open.begin());
  const auto until = Steady::now() + 5s;
  while (server.http().connections() > 3 && Steady::now() < until) std::this_thread::sleep_for(5ms);
  Client next(server.port(), "127.0.2.9");
  EXPECT_EQ(next.get("/testgame.php").status, 200);
  for (auto& c : open) EXPECT_EQ(c->get("/testgame.php").status, 200);
}

TEST(Abuse, SilentConnectionsFromManyAddressesAreCutAndRealRequestsAnswered) {
  HttpOptions http;
  http.max_connections = 64;  // what the descriptor limit leaves room for, made small
  http.header_timeout = 1s;
  ServerFixture server(unlimited(), http);
  // 64 connections from 16 addresses that never send a byte fill every place.
  std::vector<int> silent;
  auto open_silent = [&](int i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000300 + 1 + static_cast<std::uint32_t>(i % 16));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    silent.push_back(fd);
  };
  for (int i = 0; i < 64; ++i) open_silent(i);
  const auto until = Steady::now() + 10s;
  while (server.http().connections() < 64 && Steady::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server.http().connections(), 64);
  // Every place is taken: a real request pushes out the oldest silent connection, and a silent one that
  // comes back in turn pushes out another silent one, never a connection that has spoken.
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    Client real(server.port(), "127.0.4." + std::to_string(i + 1));
    answered += real.get("/testgame.php").status == 200 ? 1 : 0;
    open_silent(i);
  }
  EXPECT_EQ(answered, 20);
  Client kept(server.port(), "127.0.4.99");
  EXPECT_EQ(kept.get("/testgame.php").status, 200);
  for (int i = 0; i < 64; ++i) open_silent(i);
  EXPECT_EQ(kept.get("/testgame.php").status, 200);
  // Within the header time-out (not the minute of keep-alive) the silent ones are gone.
  while (server.http().connections() > 1 && Steady::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server.http().connections(), 1);
  for (int fd : silent) ::close(fd);
}

TEST(Abuse, RequestsOverTheRateAreRefusedAndChangeNothing) {
  Settings s = unlimited();
  s.limits.per_address = {1, 3};
  ServerFixture server(s);
  Client c(server.port(), "127.0.0.9");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.get("/register.php?type=Register&username=fast_" + std::to_string(i) + "&deviceid=d&market=3").status,
              200);
  }
  Got over = c.get("/register.php?type=Register&username=fast_3&deviceid=d&market=3");
  EXPECT_EQ(over.status, 429);
  server.clock.advance(1s);
  EXPECT_EQ(c.get("/profile.php?username=fast_3").body, "UnknownUser");  // nothing was stored
  Client other(server.port(), "127.0.0.10");
  EXPECT_EQ(other.get("/profile.php?username=fast_0").status, 200);  // another address is not held up

  // Per player, counted once the credential holds: a stranger cannot use up a player's requests.
  Settings p = unlimited();
  p.limits.per_player = {1, 2};
  ServerFixture players(p);
  Player a(players, "player_a");
  a.registration();
  Player impostor(players, "player_a", "not-the-device");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(impostor.connect("FirstRequest").status, 403);
  EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");
  EXPECT_EQ(a.cancel_request().body, "Disconnected");
  EXPECT_EQ(a.connect("FirstRequest").status, 429);
  EXPECT_EQ(a.c.get("/testgame.php?playername=player_a").body, "Idle|0");  // the refused one queued nothing
  players.clock.advance(1s);
  EXPECT_EQ(a.connect("FirstRequest").body, "WaitForConnect");

  Settings u = unlimited();
  u.limits.signups = {1.0 / 60, 2};
  ServerFixture signups(u);
  Client d(signups.port(), "127.0.0.11");
  EXPECT_EQ(d.get("/register.php?type=Register&username=new_1&deviceid=d&market=3").status, 200);
  EXPECT_EQ(d.get("/register.php?type=Register&username=new_2&deviceid=d&market=3").status, 200);
  EXPECT_EQ(d.get("/register.php?type=Register&username=new_3&deviceid=d&market=3").status, 429);
  EXPECT_EQ(d.get("/profile.php?username=new_1").status, 200);  // other requests go on
}

TEST(Abuse, PlayersBehindOneAddressAreLimitedEachByItselfBesideAFloodFromIt) {
  Settings s = unlimited();
  s.limits = Limits{};  // the shipped limits
  s.limits.signups = {0, 0};
  HttpOptions http;
  http.max_per_address = 0;  // a carrier's NAT: the connection limit is not what this is about
  ServerFixture server(s, http);
  const std::string nat = "127.0.6.1";
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < 200; ++i) {
    players.push_back(std::make_unique<Player>(server, "honest_" + std::to_string(i), "", nat));
    EXPECT_EQ(players.back()->registration().status, 200);
    server.clock.advance(10ms);
  }
  std::vector<std::string> games;
  for (int i = 0; i < 200; i += 2) games.push_back(pair_up(*players[i], *players[i + 1]));
  // From the same address: requests without a credential, wrong credentials, unknown names, and one
  // player of its own polling as fast as it can.
  Client flood(server.port(), nat);
  Player fast(server, "flooder_1", "", nat);
  fast.registration();
  // Signed up elsewhere: its first request from this address comes in the middle of the flood.
  Player late(server, "late_1", "", "127.0.6.2");
  late.registration();
  Player late_here(server, "late_1", "", nat);
  int refused = 0, unanswered = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 200; ++i) {
      for (int k = 0; k < 5; ++k) {
        refused += flood.get("/testgame.php").status == 429;
        refused += flood.get("/connect.php?username=honest_" + std::to_string(i) + "&type=WaitForConnect&deviceid=x")
                       .status == 429;
        refused += flood.get("/connect.php?username=nobody_" + std::to_string(k) + "&type=FirstRequest&deviceid=x")
                       .status == 429;
        refused += fast.connect("WaitForConnect").status == 429;
      }
      const Got g = players[static_cast<std::size_t>(i)]->report(games[static_cast<std::size_t>(i / 2)], "13");
      unanswered += g.status != 200 ? 1 : 0;
      if (round == 1 && i == 100) unanswered += late_here.show_request().status != 200 ? 1 : 0;
    }
    server.clock.advance(1300ms);
  }
  EXPECT_EQ(unanswered, 0);
  EXPECT_GT(refused, 4 * 200 * 4 * 3 / 4);  // nearly all of the flood
}

TEST(Rates, TokenBucketsGiveTheirBurstRefillAtTheirRateAndLiveWhileUsed) {
  using Steady = Clock::Steady;
  const Bucket b{1, 3};  // one a second, three at once
  // Each case for a bucket named by text (an address) and for one named by a player's id.
  bool by_id = false;
  auto take = [&](RateLimiter& r, Steady now) { return by_id ? r.allow(std::int64_t{7}, b, now) : r.allow("k", b, now); };
  struct Case {
    const char* what;
    std::function<void(RateLimiter&, Steady&)> before;  // from a first request at t0
    int allowed;                                        // of 10 at once afterwards
    std::size_t buckets;                                // kept after a sweep then
  } cases[] = {
      {"a fresh bucket gives its burst", [](RateLimiter&, Steady&) {}, 2, 1},
      {"idle for long it is full, never more than full",
       [](RateLimiter& r, Steady& now) {
         now += std::chrono::seconds(100);
         r.sweep(now - std::chrono::seconds(99));  // too soon to drop it
       },
       3, 1},
      {"it refills at its rate",
       [&](RateLimiter& r, Steady& now) {
         for (int i = 0; i < 5; ++i) take(r, now);
         now += std::chrono::seconds(2);
       },
       2, 1},
      {"used a moment ago it outlives a sweep, with what it has left",
       [&](RateLimiter& r, Steady& now) {
         now += std::chrono::seconds(119);
         for (int i = 0; i < 3; ++i) take(r, now);  // emptied
         now += std::chrono::seconds(2);                    // 121 s after its first use, 2 s after its last
         r.sweep(now);
       },
       2, 1},
      {"unused for the forget time it is dropped",
       [](RateLimiter& r, Steady& now) {
         now += std::chrono::seconds(121);
         r.sweep(now);
       },
       3, 1},
  };
  for (const bool id : {false, true}) {
    by_id = id;
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (id ? ", by id" : ", by text"));
      RateLimiter limiter(std::chrono::minutes(2));
      Steady now{};
      take(limiter, now);
      k.before(limiter, now);
      if (std::string(k.what).find("dropped") != std::string::npos) {
        EXPECT_EQ(limiter.size(), 0u);
      }
      int allowed = 0;
      for (int i = 0; i < 10; ++i) allowed += take(limiter, now) ? 1 : 0;
      EXPECT_EQ(allowed, k.allowed);
      limiter.sweep(now);
      EXPECT_EQ(limiter.size(), k.buckets);
    }
  }
}

TEST(Rates, ARequestHandledAgainAfterAStoreWaitCountsOnceForItsPlayer) {
  NoticeFedStore store;
  ManualClock clock;
  Settings s = unlimited();
  s.limits.per_player = {1, 2};
  GameServer game(s, {}, store, clock, nullptr);
  const std::string device = "&deviceid=dev-ali";
  ASSERT_EQ(game.resolve(game.handle("/register.php?type=Register&username=ali_1&market=3" + device, "127.0.0.1")).status,
            200);
  // A match this node does not hold: taken over from the store first, then handled again.
  const Reply first = game.handle("/game.php?username=ali_1&gameid=g-1&type=ShowGame&tbl=13" + device, "127.0.0.1");
  ASSERT_TRUE(first.defer);
  EXPECT_EQ(game.resolve(first).body, "Canceled");
  // The burst of two has one left.
  EXPECT_EQ(game.resolve(game.handle("/request.php?username=ali_1&type=ShowRequest" + device, "127.0.0.1")).status,
            200);
  EXPECT_EQ(game.resolve(game.handle("/request.php?username=ali_1&type=ShowRequest" + device, "127.0.0.1")).status,
            429);
}

TEST(Abuse, ALeaderboardOfManyResultsIsAnsweredWhilePollsKeepTheirPace) {
  ServerFixture server;
  server.stop();
  {
    // Many players with wins today, written straight into the store.
    SqliteStorage store((server.dir() / "store.db").string());
    std::vector<Write> rows, accounts;
    for (int i = 1; i <= 5000; ++i) {
      AccountRow a;
      a.id = i;
      a.name = "winner_" + std::to_string(i);
      a.device_salt = "00";
      a.device_hash = "00";
      a.wins = i % 50 + 1;
      accounts.emplace_back(a);  // after the results, whose counts they replace
      ResultRow r;
      r.game_id = "g" + std::to_string(i);
      r.winner = i;
      r.loser = i % 5000 + 1;
      r.day = server.clock.local_day();
      rows.emplace_back(r);
    }
    rows.insert(rows.end(), accounts.begin(), accounts.end());
    std::string error;
    ASSERT_TRUE(store.apply(rows, error)) << error;
  }
  server.start();
  Player a(server, "player_a");
  Player b(server, "player_b");
  a.registration();
  b.registration();
  const std::string gid = pair_up(a, b);
  b.first_report(gid, "13");
  std::atomic<bool> stop{false};
  std::atomic<int> boards{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      Client c = server.client();
      while (!stop) {
        Got g = c.get(t % 2 ? "/leaderboard.php?type=today&username=winner_1" : "/leaderboard.php?type=total&username=x");
        w::JsonLeaderBoardResponse r;
        EXPECT_TRUE(w::parse_record(g.body, r));
        EXPECT_EQ(w::split_board(r.board).size(), 100u);
        ++boards;
      }
    });
  }
  double longest = 0;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = Steady::now();
    EXPECT_TRUE(has(a.report(gid, "13").body, "ShowGame"));
    longest = std::max(longest, std::chrono::duration<double>(Steady::now() - t0).count());
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(boards.load(), 0);
  EXPECT_LT(longest, 0.5);
  auto top = a.board("total");
  EXPECT_EQ(w::split_board(top.board)[0][2], "50");
}

// What another node's store sends may be broken (a notice written by hand, a trigger of another version):
// each broken one is dropped with one log line, and the node serves on.
TEST(Abuse, BrokenNoticesFromTheStoreAreLoggedOnceEachAndChangeNothing) {
  NoticeFedStore store;
  ManualClock clock;
  std::mutex mu;
  std::vector<std::string> logged;
  GameServer game(unlimited(), {}, store, clock, [&](const std::string& line) {
    std::lock_guard lock(mu);
    logged.push_back(line);
  });
  ASSERT_TRUE(store.notice);
  const char* broken[] = {
      "not json",
      "[1, 2]",
      "{}",
      R"({"k": null})",
      R"({"k": 5, "n": "node-b"})",
      R"({"k": "a", "n": null, "row": null})",
      R"({"k": "a", "n": "node-b", "row": {"id": "seven", "name": "ghost_7"}})",
      R"({"k": "w", "n": null, "winner": "bob", "day": 1, "at": 2})",
      R"({"k": "w", "n": 3, "winner": 1, "day": null, "at": 2})",
      R"({"k": "m", "n": "node-b", "id": 1, "epoch": 2})",
      R"({"k": "m", "n": "node-b", "id": "g1", "epoch": 2, "owner": "node-b", "r0": 1, "r1": 0, "state": 0,
          "winner": -1, "left": -1, "leave": -1})",
      R"({"k": "g", "n": "node-b", "id": null})",
  };
  for (const char* text : broken) {
    const std::size_t before = logged.size();
    EXPECT_NO_THROW(store.notice(text)) << text;
    EXPECT_EQ(logged.size(), before + 1) << text;
  }
  EXPECT_EQ(game.resolve(game.handle("/profile.php?username=ghost_7")).body, "UnknownUser");
  // A row changed in the database by hand carries no node name, and is learnt all the same.
  const std::size_t before = logged.size();
  store.notice(account_notice(5, 2, nullptr));
  EXPECT_EQ(logged.size(), before);
  EXPECT_TRUE(has(game.handle("/profile.php?username=player_5").body, "Profile"));
}
