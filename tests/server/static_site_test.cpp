#include "server/static_site.h"

#include "harness.h"
#include "tests/support/child_process.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace pellix::server {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The resident memory of a process, in kB.
long resident_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A site file as the server sends it, read whole.
struct Served {
  std::string body;
  std::string content_type;
  bool gzip = false;
};

std::optional<Served> fetch(const StaticSite& site, std::string_view target, bool accept_gzip) {
  auto f = site.open(target, accept_gzip);
  if (!f) return std::nullopt;
  Served out{{}, f->content_type, f->gzip};
  boost::beast::error_code ec;
  char buf[4096];
  for (std::size_t n; (n = f->file.read(buf, sizeof buf, ec)) > 0 && !ec;) out.body.append(buf, n);
  if (ec) return std::nullopt;
  return out;
}

class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::make_temp_dir();
    root = dir / "site";
    write(root / "index.html", "<page>");
    write(root / "pellix.wasm", "wasm");
    write(root / "pellix.js", "js");
    write(root / "pellix.js.gz", "js-gzip");
    write(root / "sub" / "index.html", "<sub>");
    write(root / "sub" / "a b.png", "png");
    write(root / ".hidden", "secret");
    write(root / ".env", "secret");
    write(root / "pellix.0123abcd.wasm", "named");
    write(dir / "outside.txt", "secret");
    fs::create_symlink(dir / "outside.txt", root / "link.txt");
    fs::create_symlink(root / "pellix.wasm", root / "alias.wasm");
    fs::create_symlink(root / ".env", root / "env.txt");
    fs::create_symlink(".hidden", root / "sub" / "up.txt");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, root;
};

TEST_F(Site, ServesFilesInsideTheFolderWithTheirTypes) {
  StaticSite site(root);
  struct Case {
    const char* target;
    const char* body;
    const char* type;
  };
  const Case cases[] = {
      {"/", "<page>", "text/html; charset=utf-8"},
      {"/index.html?v=2#top", "<page>", "text/html; charset=utf-8"},
      {"/pellix.wasm", "wasm", "application/wasm"},
      {"//sub/", "<sub>", "text/html; charset=utf-8"},
      {"/sub", "<sub>", "text/html; charset=utf-8"},
      {"/sub/a%20b.png", "png", "image/png"},
      {"/alias.wasm", "wasm", "application/wasm"},  // a link that stays inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto f = fetch(site, c.target, false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->body, c.body);
    EXPECT_EQ(f->content_type, c.type);
    EXPECT_FALSE(f->gzip);
  }
}

TEST_F(Site, RefusesWhatLeadsOutsideOrIsNoFile) {
  StaticSite site(root);
  for (const char* target :
       {"/../outside.txt", "/sub/../../outside.txt", "/%2e%2e/outside.txt", "/%2E%2E%2Foutside.txt",
        "/sub%2f..%2f..%2foutside.txt", "/..%5coutside.txt", "/.hidden", "/env.txt", "/link.txt", "/missing.js", "/index.html%00",
        "/bad%2", "/bad%zz", "", "index.html"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(fetch(site, target, false));
  }
  EXPECT_THROW(StaticSite(dir / "none"), std::runtime_error);
  EXPECT_THROW(StaticSite(root / "index.html"), std::runtime_error);
}

TEST_F(Site, GzipCopyWhenTheClientTakesIt) {
  StaticSite site(root);
  auto gz = fetch(site, "/pellix.js", true);
  ASSERT_TRUE(gz);
  EXPECT_TRUE(gz->gzip);
  EXPECT_EQ(gz->body, "js-gzip");
  EXPECT_EQ(gz->content_type, "text/javascript; charset=utf-8");
  auto plain = fetch(site, "/pellix.js", false);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->gzip);
  EXPECT_EQ(plain->body, "js");
  auto no_copy = fetch(site, "/pellix.wasm", true);
  ASSERT_TRUE(no_copy);
  EXPECT_FALSE(no_copy->gzip);
}

TEST_F(Site, CachingFollowsTheNameAndTheTagChangesWithTheBytes) {
  StaticSite site(root);
  auto page = site.open("/", false);
  auto named = site.open("/pellix.0123abcd.wasm", false);
  ASSERT_TRUE(page && named);
  EXPECT_EQ(page->cache_control, "no-cache");
  EXPECT_EQ(named->cache_control, "public, max-age=31536000, immutable");
  EXPECT_EQ(page->size, 6u);
  EXPECT_EQ(page->last_modified, StaticSite::http_date(page->modified));
  auto plain = site.open("/pellix.js", false);
  auto gz = site.open("/pellix.js", true);
  ASSERT_TRUE(plain && gz);
  EXPECT_NE(plain->etag, gz->etag) << "two representations, two tags";
  EXPECT_EQ(plain->etag.front(), '"');
  const std::string before = plain->etag;
  write(root / "pellix.js", "js, new");
  EXPECT_NE(site.open("/pellix.js", false)->etag, before);
  for (const auto& [name, named_ok] : std::initializer_list<std::pair<const char*, bool>>{
           {"pellix.0123abcd.wasm", true}, {"a.b.0123456789abcdef.data", true}, {"pellix.wasm", false},
           {"pellix.0123abc.wasm", false}, {"pellix.0123ABCD.wasm", false}, {"0123abcd.wasm", false},
           {"pellix.0123abcd", false}}) {
    EXPECT_EQ(StaticSite::is_content_named(name), named_ok) << name;
  }
}

TEST_F(Site, ConditionalRequestsAskWhetherTheCopyIsCurrent) {
  StaticSite site(root);
  auto f = site.open("/pellix.wasm", false);
  ASSERT_TRUE(f);
  const std::string at = StaticSite::http_date(f->modified);
  const std::string earlier = StaticSite::http_date(f->modified - 1);
  const std::string to_come = StaticSite::http_date(std::time(nullptr) + 86400);
  const std::string weak = "W/" + f->etag;
  const std::string listed = "\"other\", " + f->etag;
  const struct {
    std::string inm, ims;
    bool current;
  } cases[] = {
      {f->etag, "", true},
      {weak, "", true},
      {listed, "", true},
      {"*", "", true},
      {"\"other\"", at, false},  // the tag list decides alone
      {"", at, true},
      {"", earlier, false},
      {"", to_come, false},
      {"", "yesterday", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StaticSite::still_current(*f, c.inm, c.ims), c.current) << c.inm << " | " << c.ims;
  }
  EXPECT_EQ(StaticSite::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(StaticSite::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), std::time_t{784111777});
  for (const char* bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
                          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:4x:37 GMT", ""}) {
    EXPECT_FALSE(StaticSite::parse_http_date(bad)) << bad;
  }
}

TEST(SiteEncoding, GzipIsTakenOnlyWhenTheClientGivesItAQualityAboveZero) {
  const struct {
    const char* accept;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"", false},
      {"br, deflate", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000, br", false},
      {"gzip ; q=0.", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},
      {"br, *;q=0.1", true},
      {"gzip;q=0.001", true},
      {"nogzip", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StaticSite::accepts_gzip(c.accept), c.gzip) << c.accept;
  }
}

TEST_F(Site, GameEndpointsAreNotFiles) {
  EXPECT_TRUE(StaticSite::is_game_endpoint("/login.php?username=a&x=.html"));
  EXPECT_TRUE(StaticSite::is_game_endpoint("/game.php"));
  EXPECT_FALSE(StaticSite::is_game_endpoint("/"));
  EXPECT_FALSE(StaticSite::is_game_endpoint("/pellix.js?v=.php"));
}

// The real server: the page and the game's requests on one port.
TEST_F(Site, ServerAnswersFilesAndEndpointsOnOnePort) {
  auto db = dir / "store.db";
  SqliteStorage storage(db.string());
  Settings settings;
  ManualClock clock;
  GameServer game(settings, {}, storage, clock, nullptr);
  HttpOptions options;
  options.threads = 1;
  options.site = std::make_shared<const StaticSite>(root);
  HttpServer server(game, options, nullptr);
  server.start();
  testing::Client c(server.port());
  auto page = c.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<page>");
  EXPECT_EQ(c.get("/../outside.txt").status, 404);
  auto reply = c.get("/register.php?type=Register&username=web1&deviceid=d1&market=3");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("RegisterSuccess"), std::string::npos);

  // HEAD, OPTIONS and conditional GETs, on one kept-alive connection.
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::beast::tcp_stream s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  boost::beast::flat_buffer buf;
  auto ask = [&](http::verb verb, const std::string& target, std::vector<std::pair<http::field, std::string>> headers) {
    http::request<http::empty_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers) req.set(k, v);
    http::write(s, req);
    http::response_parser<http::string_body> p;
    p.skip(verb == http::verb::head);
    http::read(s, buf, p);
    return p.release();
  };
  auto got = ask(http::verb::get, "/pellix.wasm", {});
  ASSERT_EQ(got.result_int(), 200u);
  const std::string tag(got[http::field::etag]);
  const std::string modified(got[http::field::last_modified]);
  EXPECT_FALSE(tag.empty());
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(got[http::field::cache_control], "no-cache");
  auto head = ask(http::verb::head, "/pellix.wasm", {});
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head[http::field::content_length], "4");
  EXPECT_EQ(head[http::field::etag], tag);
  EXPECT_EQ(head.body(), "");
  for (const auto& h : std::vector<std::pair<http::field, std::string>>{{http::field::if_none_match, tag},
                                                                        {http::field::if_modified_since, modified}}) {
    auto again = ask(http::verb::get, "/pellix.wasm", {h});
    EXPECT_EQ(again.result_int(), 304u);
    EXPECT_EQ(again.body(), "");
    EXPECT_EQ(again[http::field::etag], tag);
  }
  EXPECT_EQ(ask(http::verb::get, "/pellix.wasm", {{http::field::if_none_match, "\"old\""}}).body(), "wasm");
  auto named = ask(http::verb::get, "/pellix.0123abcd.wasm", {});
  EXPECT_EQ(named[http::field::cache_control], "public, max-age=31536000, immutable");
  auto allowed = ask(http::verb::options, "/", {});
  EXPECT_EQ(allowed.result_int(), 204u);
  EXPECT_EQ(allowed[http::field::allow], "GET, HEAD, OPTIONS");
  EXPECT_EQ(ask(http::verb::head, "/.env", {}).result_int(), 404u);
  // The game's endpoints keep their GET-only rule.
  EXPECT_EQ(ask(http::verb::head, "/profile.php?username=x", {}).result_int(), 400u);
  server.stop();
}

// The real program, so that its memory is its own: a large file is sent in chunks, not held whole
// for each request, and the loop that sends it still answers the game.
TEST_F(Site, ServerStreamsLargeFilesInBoundedMemory) {
  namespace asio = boost::asio;
  constexpr std::size_t kSize = 24u << 20;
  constexpr int kDownloads = 6;
  auto byte = [](std::size_t i) { return static_cast<char>(i * 7); };
  {
    std::string chunk(1u << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = byte(i);
    std::ofstream out(root / "big.data", std::ios::binary);
    for (std::size_t i = 0; i < kSize / chunk.size(); ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  testing::make_level_db(dir / "levels.db");
  pellix::testing::RealServer program(PELLIX_SERVER_BIN,
                                      {"--data", (dir / "store.db").string(), "--levels", (dir / "levels.db").string(),
                                       "--web", root.string(), "--threads", "1", "--quiet"});
  ASSERT_NE(program.port(), 0) << program.banner();
  const auto port = static_cast<std::uint16_t>(program.port());
  testing::Client game(port);
  EXPECT_EQ(game.get("/profile.php?username=nobody").status, 200);
  const long before = resident_kb(program.pid());

  // Every download has its headers and none is read further: the server is sending all of them at once.
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> downloads;
  std::vector<std::string> received(kDownloads);
  for (int i = 0; i < kDownloads; ++i) {
    auto& s = downloads.emplace_back(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(s, asio::buffer(std::string_view("GET /big.data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
    const std::size_t head = asio::read_until(s, asio::dynamic_buffer(received[i]), "\r\n\r\n");
    EXPECT_NE(received[i].find("Content-Length: " + std::to_string(kSize)), std::string::npos) << received[i];
    received[i].erase(0, head);
  }
  EXPECT_EQ(game.get("/profile.php?username=nobody").status, 200);
  const long during = resident_kb(program.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(during - before, static_cast<long>(kSize / 1024 / 2)) << "kB before " << before << ", during " << during;

  std::string expected(64 * 1024 + 256, '\0');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = byte(i);
  for (int i = 0; i < kDownloads; ++i) {
    SCOPED_TRACE(i);
    std::string& got = received[i];
    std::size_t total = 0;
    bool same = true;
    boost::system::error_code ec;
    char buf[64 * 1024];
    do {
      // The pattern repeats every 256 bytes.
      same = same && got.size() <= sizeof buf && got == std::string_view(expected).substr(total % 256, got.size());
      total += got.size();
      got.assign(buf, downloads[i].read_some(asio::buffer(buf), ec));
    } while (!ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_EQ(total, kSize);
    EXPECT_TRUE(same);
  }
}

}  // namespace
}  // namespace pellix::server
