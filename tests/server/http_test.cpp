// The HTTP layer: what is read from a request head, and what goes back on the wire.
#include "harness.h"
#include "server/http_request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace pellix::server;
using namespace pellix::server::testing;

namespace {

// A plain socket, to send exactly the bytes a test means and read exactly what comes back.
class Raw {
 public:
  explicit Raw(std::uint16_t port, int rcvbuf = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  ~Raw() { ::close(fd_); }
  void send(const std::string& s) const {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until `bytes` have come (or the peer closes, or ten seconds pass).
  std::string read(std::size_t bytes) const {
    std::string out;
    char buf[4096];
    while (out.size() < bytes) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool closed() const {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_;
};

const std::string kPlain = "Content-Type: text/plain; charset=utf-8\r\n";

std::string reply(const std::string& status, const std::string& body, const std::string& extra = "",
                  const std::string& version = "HTTP/1.1") {
  return version + " " + status + "\r\n" + kPlain + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
         extra + "\r\n" + body;
}

}  // namespace

TEST(HttpHead, ReadsWhatTheServerActsOnAndRefusesTheRest) {
  struct Case {
    std::string in;
    HeadStatus status;
    unsigned version = 11;
    bool keep = true;
    std::string target = "/a?b=c";
  };
  const Case cases[] = {
      {"GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::Complete},
      {"\r\nGET /a?b=c HTTP/1.1\r\n\r\n", HeadStatus::Complete},
      {"GET /a?b=c HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n\r\n", HeadStatus::Complete, 11, false},
      {"GET /a?b=c HTTP/1.0\r\n\r\n", HeadStatus::Complete, 10, false},
      {"GET /a?b=c HTTP/1.0\r\nconnection:keep-alive\r\n\r\n", HeadStatus::Complete, 10, true},
      {"GET /a?b=c HTTP/1.1\r\nContent-Length: 0\r\n\r\n", HeadStatus::Complete},
      {"GET /a?b=c HTTP/1.1\r\nHost: x\r\n", HeadStatus::Incomplete},
      {"GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r", HeadStatus::Incomplete},
      {"GET /a?b=c HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/2.0\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c\r\n\r\n", HeadStatus::Bad},
      {"GET  /a HTTP/1.1\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nHost : x\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nHost: x\ny\r\n\r\n", HeadStatus::Bad},
      {"GET /a?b=c HTTP/1.1\r\nNoColon\r\n\r\n", HeadStatus::Bad},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", HeadStatus::Bad},
      {"G(T /a HTTP/1.1\r\n\r\n", HeadStatus::Bad},
  };
  for (const auto& c : cases) {
    RequestHead h;
    ASSERT_EQ(parse_request_head(c.in, 8192, h), c.status) << c.in;
    if (c.status != HeadStatus::Complete) continue;
    EXPECT_EQ(h.method, "GET") << c.in;
    EXPECT_EQ(h.target, c.target) << c.in;
    EXPECT_EQ(h.version, c.version) << c.in;
    EXPECT_EQ(h.keep_alive, c.keep) << c.in;
    EXPECT_EQ(h.size, c.in.size()) << c.in;
  }

  // What the balancer and the site need, each the first given; the rest of the buffer is the next request.
  const std::string two =
      "GET / HTTP/1.1\r\nX-Real-IP:  10.0.0.7 \r\nX-Real-IP: 1.2.3.4\r\nAccept-Encoding: gzip\r\n\r\nGET /next";
  RequestHead h;
  ASSERT_EQ(parse_request_head(two, 8192, h), HeadStatus::Complete);
  EXPECT_TRUE(h.has_real_ip);
  EXPECT_EQ(h.real_ip, "10.0.0.7");
  EXPECT_EQ(h.accept_encoding, "gzip");
  EXPECT_EQ(two.substr(h.size), "GET /next");

  // The limit holds for a head that has ended and for one still coming in.
  const std::string big = "GET / HTTP/1.1\r\nX-Pad: " + std::string(100, 'p') + "\r\n\r\n";
  EXPECT_EQ(parse_request_head(big, big.size(), h), HeadStatus::Complete);
  EXPECT_EQ(parse_request_head(big, big.size() - 1, h), HeadStatus::Bad);
  EXPECT_EQ(parse_request_head(big.substr(0, 60), 50, h), HeadStatus::Bad);
}

TEST(Http, RepliesCarryOnlyWhatClientsNeedAndComeInOrder) {
  ServerFixture server;
  const std::string q = "GET /testgame.php HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string ok = reply("200 OK", "0|0");
  Raw c(server.port());
  // Two requests in one send, then one that comes a byte at a time: each answered, in order.
  c.send(q + q);
  EXPECT_EQ(c.read(2 * ok.size()), ok + ok);
  for (char ch : q) c.send(std::string(1, ch));
  EXPECT_EQ(c.read(ok.size()), ok);
  // A reply that the game reads as JSON says so.
  c.send("GET /leaderboard.php?username=nobody&type=today HTTP/1.1\r\n\r\n");
  const std::string board = c.read(60);
  EXPECT_EQ(board.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ", 0), 0u) << board;

  // HTTP/1.0 closes unless asked to keep the connection, and says that it keeps it.
  Raw old(server.port());
  old.send("GET /testgame.php HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  const std::string kept = reply("200 OK", "0|0", "Connection: keep-alive\r\n", "HTTP/1.0");
  EXPECT_EQ(old.read(kept.size()), kept);
  old.send("GET /testgame.php HTTP/1.0\r\n\r\n");
  const std::string last = reply("200 OK", "0|0", "", "HTTP/1.0");
  EXPECT_EQ(old.read(last.size() + 1), last);

  // A client that asks to close is answered and closed; so is a request that breaks the rules.
  Raw closing(server.port());
  closing.send("GET /testgame.php HTTP/1.1\r\nConnection: close\r\n\r\n");
  const std::string bye = reply("200 OK", "0|0", "Connection: close\r\n");
  EXPECT_EQ(closing.read(bye.size() + 1), bye);
  Raw bad(server.port());
  bad.send("GET /testgame.php HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  const std::string refused = reply("400 Bad Request", "BadRequest", "Connection: close\r\n");
  EXPECT_EQ(bad.read(refused.size() + 1), refused);
  Raw post(server.port());
  post.send("POST /testgame.php HTTP/1.1\r\n\r\nGET /testgame.php HTTP/1.1\r\n\r\n");
  const std::string only_get = reply("400 Bad Request", "BadRequest: only GET");
  EXPECT_EQ(post.read(only_get.size() + ok.size()), only_get + ok);
}

TEST(Http, ManyRepliesToAClientSlowToReadAllArriveInOrder) {
  ServerFixture server;
  Raw c(server.port(), 2048);
  std::string many, want;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "nobody" + std::to_string(i);
    many += "GET /testgame.php?playername=" + name + " HTTP/1.1\r\n\r\n";
    want += reply("200 OK", "Unknown|0");
  }
  // More than the buffers on both sides hold: the server's sends must wait for the reader.
  std::thread sender([&] { c.send(many); });
  EXPECT_EQ(c.read(want.size()), want);
  sender.join();
  c.send("GET /testgame.php HTTP/1.1\r\n\r\n");
  EXPECT_EQ(c.read(reply("200 OK", "0|0").size()), reply("200 OK", "0|0"));
}

TEST(Http, APortAnotherServerListensOnIsRefused) {
  ServerFixture server;
  GameServer& game = server.game();
  HttpOptions taken;
  taken.port = server.port();
  EXPECT_THROW(HttpServer(game, taken, nullptr), std::exception);
  Client still(server.port());
  EXPECT_EQ(still.get("/testgame.php").status, 200);
}
