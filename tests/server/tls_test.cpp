// The server speaking TLS with a certificate made here, and the game's HTTP client against it: polls go
// through with the certificate's CA, and a certificate that does not name the server is refused.
#include "harness.h"
#include "platform/http/curl_client.h"
#include "tests/support/certificate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace pellix::server;
using namespace pellix::server::testing;
namespace fs = std::filesystem;

namespace {

px::HttpResult fetch(px::CurlHttpClient& http, const std::string& url) {
  px::Pending<px::HttpResult> reply = http.get(url);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reply.ready() && std::chrono::steady_clock::now() < until) {
    http.poll();
    usleep(2000);
  }
  return reply.ready() ? reply.value() : px::HttpResult{};
}

HttpOptions tls(const fs::path& dir, const std::string& name) {
  HttpOptions o;
  o.tls_cert = (dir / (name + ".pem")).string();
  o.tls_key = (dir / (name + ".key")).string();
  return o;
}

}  // namespace

TEST(Tls, TheGamePollsOverHttpsWithTheServersCaAndRefusesACertificateThatDoesNotMatch) {
  const fs::path dir = make_temp_dir();
  ASSERT_TRUE(pellix::testing::makeCertificate(dir, "right", "127.0.0.1"));
  ASSERT_TRUE(pellix::testing::makeCertificate(dir, "other", "127.0.0.2"));  // a certificate for another address
  {
    ServerFixture server(unlimited(), tls(dir, "right"));
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    px::CurlHttpClient::Options options;
    options.caFile = (dir / "right.pem").string();
    px::CurlHttpClient game(options);
    EXPECT_EQ(fetch(game, base + "register.php?type=Register&username=player_a&deviceid=dev-a&market=3").body,
              "RegisterSuccess|50");
    for (int i = 0; i < 3; ++i) {
      const px::HttpResult r = fetch(game, base + "connect.php?username=player_a&type=WaitForConnect&deviceid=dev-a");
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.body, "WaitForConnect");
    }
    // Without the server's CA its certificate is nobody's: refused.
    px::CurlHttpClient stranger;
    const px::HttpResult untrusted = fetch(stranger, base + "testgame.php");
    EXPECT_FALSE(untrusted.ok);
    EXPECT_TRUE(untrusted.body.empty());
    // Plain http to it gets no reply.
    EXPECT_FALSE(fetch(game, "http://127.0.0.1:" + std::to_string(server.port()) + "/testgame.php").ok);
  }
  {
    // The CA is trusted but the certificate names another address.
    ServerFixture server(unlimited(), tls(dir, "other"));
    px::CurlHttpClient::Options options;
    options.caFile = (dir / "other.pem").string();
    px::CurlHttpClient game(options);
    const px::HttpResult r = fetch(game, "https://127.0.0.1:" + std::to_string(server.port()) + "/testgame.php");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find("subject name"), std::string::npos) << r.error;
  }
  {
    // An https address whose server speaks plain http says so.
    ServerFixture server;
    px::CurlHttpClient game;
    const px::HttpResult r = fetch(game, "https://127.0.0.1:" + std::to_string(server.port()) + "/testgame.php");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("speaks only http"), std::string::npos) << r.error;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
