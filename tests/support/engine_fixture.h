#pragma once
// What the engine tests against the scripted server share: a folder named after the test, the
// server answering through the fixture's own routing, a real HTTP client, and an engine with the
// client installed. Replies are waited for without moving the game clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/online_utility.h"
#include "platform/engine.h"
#include "platform/http/curl_client.h"
#include "platform/log.h"
#include "tests/support/test_dir.h"
#include "tests/support/test_server.h"

namespace pellix::testing {

constexpr double kFrame = 1.0 / 60.0;

struct EngineFixture : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<px::CurlHttpClient> client;
  std::unique_ptr<px::Engine> engine;
  std::unique_ptr<TestServer> server;
  std::mutex mu;   // guards the fixture's routes

  // Log kept off stderr, a fresh folder, and the game's requests going to `route`.
  void startServer(const std::string& dirPrefix, TestServer::Handler route) {
    px::log::setStderr(false);
    dir = freshTestDir(dirPrefix);
    server = std::make_unique<TestServer>(std::move(route));
    client = std::make_unique<px::CurlHttpClient>();
  }
  // A new engine on the folder, its requests sent through `http` (the client or a wrapper of it).
  void newEngine(px::HttpClient& http) {
    if (engine) engine->removeBackgroundWork(client.get());
    engine.reset();
    engine = std::make_unique<px::Engine>();
    engine->dataDir = dir;
    if (server) OnlineUtility::of(*engine).mainURL = server->baseUrl();
    engine->setHttp(&http);
    engine->addBackgroundWork(client.get());
  }
  void TearDown() override {
    engine.reset();
    client.reset();
    server.reset();
    removeTestDir(dir);
    px::log::setStderr(true);
  }

  px::Settings& settings() { return engine->settings(); }
  // Steps frames of no game time while more than `left` requests wait for a reply (5 s at most).
  void stepWhileInFlight(std::size_t left) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->inFlight() > left && std::chrono::steady_clock::now() < until) {
      engine->step(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Every reply but `left` in and handled.
  void settle(std::size_t left = 0) {
    stepWhileInFlight(left);
    engine->step(0);
    ASSERT_LE(client->inFlight(), left) << "a request was never answered";
  }
  // Loads a screen and runs its first frame (the start steps, which send the first request).
  void open(const std::string& screen) {
    engine->loadSceneNow(screen);
    engine->step(kFrame);
  }
  std::vector<Request> requests() const { return server->requests(); }
};

}  // namespace pellix::testing
