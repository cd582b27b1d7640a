// The game on a cluster: two headless clients play a match through nginx while the server node that
// served most of their requests is killed with SIGKILL. The match goes on through the other node, which
// takes it over from the database, and ends with the win paid and counted once; a sign-up that node
// confirmed just before it died is still there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/http/curl_client.h"
#include "tests/support/child_process.h"
#include "tests/support/game_client.h"
#include "tests/support/game_dumps.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;
using pellix::testing::ChildProcess;
using pellix::testing::expectPaid;
using pellix::testing::expectRecord;
using pellix::testing::fillTheBoard;
using pellix::testing::GameClient;
using pellix::testing::httpGet;
using pellix::testing::matchWords;
using pellix::testing::pairClients;
using pellix::testing::waitBoth;

bool installed() {
  bool pg = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) pg = pg || fs::exists(e.path() / "bin/initdb");
  return pg && (fs::exists("/usr/sbin/nginx") || fs::exists("/usr/bin/nginx"));
}

// One GET straight to a node, from a loopback address other than the balancer's (whose requests must
// carry the player's address), as a player reaching that node would.
std::string directGet(int port, const std::string& target) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string reply;
  if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: node\r\nConnection: close\r\n\r\n";
    if (::write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(s);
  const auto body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "" : reply.substr(body + 4);
}

struct Cluster {
  std::string url, log, tls_url, certificate;
  std::map<int, int> pid_by_port;
};

}  // namespace

TEST(Cluster, AMatchGoesOnWhenTheNodeServingItIsKilled) {
  if (!fs::exists(PELLIX_BIN) || !fs::exists(PELLIX_SERVER_BIN)) GTEST_SKIP() << "the game or the server is not built";
  if (!installed()) GTEST_SKIP() << "PostgreSQL's server programs or nginx are not installed (scripts/setup installs them)";
  const fs::path work = pellix::testing::freshTestDir("pellix_cluster_");
  std::vector<std::string> args = {"/bin/bash", PELLIX_CLUSTER_SCRIPT, "--server", PELLIX_SERVER_BIN,
                                   "--until-stdin-closes", "--"};
  for (const std::string& a : pellix::testing::shortMatchArgs()) args.push_back(a);
  ChildProcess script(args, work / "cluster.log");
  Cluster cluster;
  for (int i = 0; i < 10 && cluster.certificate.empty(); ++i) {
    const std::string line = script.readLine(60);
    if (line.empty()) break;
    int node = 0, pid = 0, port = 0;
    if (std::sscanf(line.c_str(), "node %d: %d %d", &node, &pid, &port) == 3) cluster.pid_by_port[port] = pid;
    if (line.rfind("nginx log: ", 0) == 0) cluster.log = line.substr(11);
    if (line.rfind("game address: ", 0) == 0) cluster.url = line.substr(14);
    if (line.rfind("tls address: ", 0) == 0) cluster.tls_url = line.substr(13);
    if (line.rfind("certificate: ", 0) == 0) cluster.certificate = line.substr(13);
  }
  ASSERT_FALSE(cluster.url.empty()) << "the cluster did not start; see " << (work / "cluster.log");
  ASSERT_EQ(cluster.pid_by_port.size(), 2u);
  std::string code;  // the transfer code made below, which no log may hold
  {
    // nginx terminates TLS with the certificate it made: the game's client takes it as its CA.
    px::CurlHttpClient::Options options;
    options.caFile = cluster.certificate;
    px::CurlHttpClient tls(options);
    px::Pending<px::HttpResult> reply = tls.get(cluster.tls_url + "testgame.php");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reply.ready() && std::chrono::steady_clock::now() < until) {
      tls.poll();
      usleep(5000);
    }
    ASSERT_TRUE(reply.ready());
    EXPECT_TRUE(reply.value().ok) << reply.value().error;
    EXPECT_EQ(reply.value().body, "0|0");
  }
  {
    GameClient a(PELLIX_BIN, work, "a", cluster.url), b(PELLIX_BIN, work, "b", cluster.url);
    std::pair<std::string, std::string> names;
    ASSERT_NO_FATAL_FAILURE(pairClients(a, b, names));
    std::vector<std::string> words;
    ASSERT_NO_FATAL_FAILURE(matchWords(a, words));
    ASSERT_TRUE(b.trace(words.back()));
    ASSERT_TRUE(waitBoth(a, b, 6, [&] { return a.dump("match")["mirror"]["found"].get<int>() > 0; }));

    // The node that served most of their requests.
    std::map<int, int> served;
    std::ifstream log(cluster.log);
    for (std::string line; std::getline(log, line);) {
      const auto colon = line.rfind(':');
      if (colon != std::string::npos) ++served[std::atoi(line.c_str() + colon + 1)];
    }
    int victim = 0;
    for (const auto& [port, n] : served)
      if (cluster.pid_by_port.count(port) && (victim == 0 || n > served[victim])) victim = port;
    ASSERT_NE(victim, 0);
    const std::string signup = "/register.php?type=Register&username=late_signup&deviceid=dev-late&market=3";
    ASSERT_EQ(directGet(victim, signup), "RegisterSuccess|250");
    ASSERT_EQ(kill(cluster.pid_by_port[victim], SIGKILL), 0);

    // The match goes on through the other node and is decided there, once.
    ASSERT_NO_FATAL_FAILURE(fillTheBoard(a, b, words, 15));
    expectPaid(a, b);
    expectRecord(cluster.url, names.first, 1, 0);
    expectRecord(cluster.url, names.second, 0, 1);
    // The sign-up the dead node confirmed: the same device again is told it is there.
    EXPECT_EQ(httpGet(cluster.url + signup.substr(1)), "RegisterSuccess|0");
    EXPECT_EQ(httpGet(cluster.url + "register.php?type=Register&username=late_signup&deviceid=other&market=3"),
              "NameTaken");
    // A transfer goes by the player's name, as a login does, and reads its code from the database.
    const std::string made = httpGet(cluster.url + "transfer.php?type=MakeCode&username=late_signup&deviceid=dev-late");
    ASSERT_EQ(made.rfind("TransferCode|", 0), 0u) << made;
    code = made.substr(13);
    EXPECT_EQ(httpGet(cluster.url + "transfer.php?type=UseCode&username=late_signup&code=" + code + "&deviceid=dev-moved"),
              "TransferDone|0|0|0");
    px::CurlHttpClient http;
    px::Pending<px::HttpResult> old = http.get(cluster.url + "login.php?username=late_signup&deviceid=dev-late"
                                                             "&versioncode=4&%20usercoin=0&usermaxlevel=0&market=3");
    for (int i = 0; i < 2000 && !old.ready(); ++i) {
      http.poll();
      usleep(5000);
    }
    ASSERT_TRUE(old.ready());
    EXPECT_EQ(old.value().status, 410);  // the old device is told the account has moved
  }
  // The credential is written nowhere: not in nginx's logs, which only their owner may read.
  const fs::path logs = fs::path(cluster.log).parent_path();
  for (const auto& e : fs::directory_iterator(logs)) {
    if (!e.is_regular_file() || e.path().extension() != ".log") continue;
    SCOPED_TRACE(e.path().string());
    std::ifstream in(e.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("deviceid"), std::string::npos);
    EXPECT_EQ(text.find("dev-late"), std::string::npos);
    EXPECT_EQ(text.find("code="), std::string::npos);
    if (!code.empty()) {
      EXPECT_EQ(text.find(code), std::string::npos);
    }
    EXPECT_EQ(e.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  script.terminate();
  script.finish();
  pellix::testing::removeTestDir(work);
}
