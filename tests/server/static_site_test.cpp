#include "server/static_site.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pellix::server {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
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
    write(dir / "outside.txt", "secret");
    fs::create_symlink(dir / "outside.txt", root / "link.txt");
    fs::create_symlink(root / "pellix.wasm", root / "alias.wasm");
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
    auto f = site.lookup(c.target, false);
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
        "/sub%2f..%2f..%2foutside.txt", "/..%5coutside.txt", "/.hidden", "/link.txt", "/missing.js", "/index.html%00",
        "/bad%2", "/bad%zz", "", "index.html"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(site.lookup(target, false));
  }
  EXPECT_THROW(StaticSite(dir / "none"), std::runtime_error);
  EXPECT_THROW(StaticSite(root / "index.html"), std::runtime_error);
}

TEST_F(Site, GzipCopyWhenTheClientTakesIt) {
  StaticSite site(root);
  auto gz = site.lookup("/pellix.js", true);
  ASSERT_TRUE(gz);
  EXPECT_TRUE(gz->gzip);
  EXPECT_EQ(gz->body, "js-gzip");
  EXPECT_EQ(gz->content_type, "text/javascript; charset=utf-8");
  auto plain = site.lookup("/pellix.js", false);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->gzip);
  EXPECT_EQ(plain->body, "js");
  auto no_copy = site.lookup("/pellix.wasm", true);
  ASSERT_TRUE(no_copy);
  EXPECT_FALSE(no_copy->gzip);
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
  server.stop();
}

}  // namespace
}  // namespace pellix::server
