#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/engine.h"
#include "platform/http/curl_client.h"
#include "platform/log.h"
#include "tests/support/test_server.h"

namespace px {
namespace {

using pellix::testing::Reply;
using pellix::testing::Request;
using pellix::testing::TestServer;

class Asker : public Component {
 public:
  std::vector<std::string> handled;
  Routine ask(std::string url, std::string tag) {
    const HttpResult& r = co_await engine().http()->get(url);
    handled.push_back(tag + (r.ok ? ":ok:" + r.body : ":failed:" + r.body));
  }
};

struct HttpFixture : ::testing::Test {
  Engine engine;
  CurlHttpClient client;
  HttpFixture() {
    engine.setHttp(&client);
    engine.addBackgroundWork(&client);
  }
  ~HttpFixture() override { engine.removeBackgroundWork(&client); }
  // Steps frames until nothing is in flight (bounded in real time).
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client.inFlight() > 0 && std::chrono::steady_clock::now() < until) {
      engine.step(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.step(1.0 / 60);
  }
  Asker& asker() { return engine.createObject("asker").addComponent<Asker>(); }
};

TEST_F(HttpFixture, FailuresNeverCarryTheirBody) {
  TestServer server([](const Request& r) {
    if (r.path == "/error.php") return Reply{500, "YouWin!"};
    if (r.path == "/missing.php") return Reply{404, "Rejected"};
    return Reply{200, "WaitForConnect"};
  });
  Asker& a = asker();
  a.startRoutine(a.ask(server.baseUrl() + "error.php", "500"));
  settle();
  a.startRoutine(a.ask(server.baseUrl() + "missing.php", "404"));
  settle();
  a.startRoutine(a.ask(server.baseUrl() + "connect.php", "200"));
  settle();
  a.startRoutine(a.ask("http://127.0.0.1:1/connect.php", "refused"));
  settle();
  EXPECT_EQ(a.handled, (std::vector<std::string>{"500:failed:", "404:failed:", "200:ok:WaitForConnect", "refused:failed:"}));
}

TEST_F(HttpFixture, RepliesPastTheCapsFailWholeAndAreLogged) {
  constexpr std::size_t kCap = std::size_t{1} << 20;
  TestServer server([](const Request& r) {
    if (r.path == "/at_cap.php") return Reply{200, std::string(kCap, 'a')};
    if (r.path == "/over_cap.php") return Reply{200, std::string(kCap + 1, 'a')};
    if (r.path == "/endless_body.php") return Reply{200, "", Reply::Endless::Body};
    return Reply{200, "", Reply::Endless::Headers};
  });
  const struct {
    const char* path;
    const char* logged;   // nullptr: the reply is whole and within the caps
  } cases[] = {{"at_cap.php", nullptr},
               {"over_cap.php", "reply body over 1048576 bytes"},
               {"endless_body.php", "reply body over 1048576 bytes"},
               {"endless_headers.php", "reply headers over 65536 bytes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    px::log::Capture log;
    Asker& a = asker();
    a.startRoutine(a.ask(server.baseUrl() + c.path + "?username=secret", "r"));
    settle();
    ASSERT_EQ(a.handled.size(), 1u);
    if (!c.logged) {
      EXPECT_EQ(a.handled[0], "r:ok:" + std::string(kCap, 'a'));
      EXPECT_FALSE(log.contains("HTTP reply refused"));
      continue;
    }
    EXPECT_EQ(a.handled[0], "r:failed:");
    EXPECT_TRUE(log.contains(std::string("HTTP reply refused, ") + c.logged + ": " + server.baseUrl() + c.path));
    EXPECT_FALSE(log.contains("secret"));
  }
}

TEST_F(HttpFixture, RepliesAreHandledInTheOrderTheyArrive) {
  TestServer server([](const Request& r) { return Reply{200, r.get("n")}; });
  server.hold(true);
  Asker& a = asker();
  for (const char* n : {"1", "2", "3"}) a.startRoutine(a.ask(server.baseUrl() + "game.php?n=" + n, n));
  ASSERT_TRUE(server.waitForRequests(3));
  // Release in the order 3, 1, 2, each reply reaching the client before the next is released.
  const auto order = server.requests();
  for (const std::string want : {"3", "1", "2"}) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i].get("n") == want) server.release(i);
    }
    const auto before = client.inFlight();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client.inFlight() == before && std::chrono::steady_clock::now() < until) {
      engine.step(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  settle();
  EXPECT_EQ(a.handled, (std::vector<std::string>{"3:ok:3", "1:ok:1", "2:ok:2"}));
}

TEST_F(HttpFixture, EncodedValuesReachTheServerWholeAndLateRepliesAreNotHandled) {
  TestServer server([](const Request&) { return Reply{200, "ok"}; });
  Asker& a = asker();
  a.startRoutine(a.ask(server.baseUrl() + "game.php?type=ShowGame&msg=" + urlEncode("hi &type=Win سلام"), "msg"));
  settle();
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].count("type"), 1u);
  EXPECT_EQ(reqs[0].get("type"), "ShowGame");
  EXPECT_EQ(reqs[0].get("msg"), "hi &type=Win سلام");

  server.hold(true);
  Asker& gone = asker();
  gone.startRoutine(gone.ask(server.baseUrl() + "late.php", "late"));
  ASSERT_TRUE(server.waitForRequests(2));
  engine.destroy(gone.gameObject());
  engine.step(1.0 / 60);
  server.releaseAll();
  settle();   // the reply arrives after its owner left: nothing runs, nothing crashes
  EXPECT_EQ(client.inFlight(), 0u);
  EXPECT_EQ(urlEncode(" usercoin="), "%20usercoin%3D");
}

}  // namespace
}  // namespace px
