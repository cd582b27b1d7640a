#pragma once
// The game with every screen registered and a real HTTP client talking to a scripted server on
// loopback. Replies are waited for without moving the game clock, so every pause and poll is
// measured on the virtual clock alone; held replies let a test choose their order of arrival.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "online/online_match.h"
#include "online/online_utility.h"
#include "online/two_player_manager.h"
#include "online/ui_connect_to_online.h"
#include "online/wire.h"
#include "platform/engine.h"
#include "platform/http/curl_client.h"
#include "platform/log.h"
#include "game/game_manager.h"
#include "app/screens.h"
#include "kit/sound_manager.h"
#include "shell/ui_game.h"
#include "shell/ui_velora.h"
#include "tests/support/engine_fixture.h"

namespace pellix::testing {

// Level 1 of the shipped database: two rows of three columns, five letter cells.
inline wire::JsonResponse matchRecord(const std::string& type = "ShowGame") {
  wire::JsonResponse r;
  r.type = type;
  r.gameID = "g-1";
  r.levelID = "1";
  r.hardnes = "3";
  r.characters = "بسرعاپ";
  r.tbl = "راب1ا0ر2";
  r.otherWords = "بخازی,بحرذاس,روببش,اربشرغ,رهبفاش";
  r.rowCol = "23";
  r.otherUsername = "sara";
  r.otherProfile = "5";
  return r;
}

// An invitation to a rematch from the opponent.
inline wire::JsonRequestResponse invitation() {
  wire::JsonRequestResponse r;
  r.type = "GameRequest";
  r.requestID = "req-9";
  r.otherUsername = "sara";
  r.otherAvatar = "5";
  return r;
}

inline std::string running(const std::string& otherTbl = "", const std::string& otherMsg = "") {
  wire::JsonResponse r = matchRecord();
  r.otherTbl = otherTbl;
  r.otherMsg = otherMsg;
  return wire::dump_record(r);
}

// Counts the replies handed to the game, so a test can wait for one reply even while the
// handling of it sends further requests.
class CountingClient : public px::HttpClient {
 public:
  explicit CountingClient(px::HttpClient& inner) : inner_(inner) {}
  px::Pending<px::HttpResult> get(const std::string& url) override {
    px::Pending<px::HttpResult> out;
    inner_.get(url).then([this, out](const px::HttpResult& r) mutable {
      ++completed;
      out.complete(r);
    });
    return out;
  }
  std::size_t completed = 0;

 private:
  px::HttpClient& inner_;
};

struct OnlineFixture : EngineFixture {
  std::unique_ptr<CountingClient> counting;
  // Replies by request kind (the "type" value, or the path when there is none): queued ones
  // first, then the standing one.
  std::map<std::string, std::deque<Reply>> queued;
  std::map<std::string, Reply> standing;

  void SetUp() override {
    startServer("pellix_online_", [this](const Request& r) {
      std::lock_guard<std::mutex> lock(mu);
      std::string key = r.get("type");
      if (key.empty()) key = r.path;
      if (auto q = queued.find(key); q != queued.end() && !q->second.empty()) {
        Reply reply = q->second.front();
        q->second.pop_front();
        return reply;
      }
      auto it = standing.find(key);
      return it == standing.end() ? Reply{404, "NoSuchEndpoint"} : it->second;
    });
    counting = std::make_unique<CountingClient>(*client);
    newEngine(*counting);   // its found match starts empty
    engine->random().setSeed(5);
    registerScreens(*engine);
    settings().setString("username", "ali");
    settings().setInt("avatar", 3);
  }
  void TearDown() override {
    engine.reset();
    counting.reset();
    EngineFixture::TearDown();
  }

  void answer(const std::string& kind, const std::string& body, int status = 200) {
    std::lock_guard<std::mutex> lock(mu);
    standing[kind] = Reply{status, body};
  }
  void answerOnce(const std::string& kind, const std::string& body, int status = 200) {
    std::lock_guard<std::mutex> lock(mu);
    queued[kind].push_back(Reply{status, body});
  }

  // Game time passes frame by frame; every reply comes back within the frame that asked.
  void run(double seconds) {
    const int frames = static_cast<int>(seconds / kFrame + 0.5);
    for (int i = 0; i < frames; ++i) {
      engine->step(kFrame);
      if (client->inFlight() > 0) settle();
    }
  }
  // As run(), with frames of uneven length drawn from [minFrame, maxFrame] by `pace`.
  void runUneven(double seconds, px::Random& pace, double minFrame, double maxFrame) {
    for (double t = 0; t < seconds;) {
      const double dt = std::min(seconds - t, minFrame + (maxFrame - minFrame) * pace.value01());
      engine->step(dt);
      if (client->inFlight() > 0) settle();
      t += dt;
    }
  }
  // Game time passes while held replies stay held.
  void runHeld(double seconds) {
    const int frames = static_cast<int>(seconds / kFrame + 0.5);
    for (int i = 0; i < frames; ++i) engine->step(kFrame);
  }
  // Releases held reply i and handles it.
  void deliver(std::size_t i) {
    const std::size_t before = counting->completed;
    server->release(i);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counting->completed == before && std::chrono::steady_clock::now() < until) {
      engine->step(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GT(counting->completed, before) << "the released reply never came";
  }
  // The online game screen on `record`, its first report answered by `firstReply`.
  void startMatch(const std::string& firstReply, const wire::JsonResponse& record = matchRecord()) {
    UIConnectToOnline::onlineLevel(*engine) = record;
    answerOnce("ShowGame", firstReply);
    open("Online");
    settle();
  }

  std::vector<Request> requestsOf(const std::string& kind) const {
    std::vector<Request> out;
    for (auto& r : server->requests()) {
      if (r.get("type") == kind || (r.get("type").empty() && r.path == kind)) out.push_back(r);
    }
    return out;
  }
  int sounds(const std::string& name) {
    SoundManager* sm = SoundManager::instance.get(*engine);
    const std::string* clip = sm ? sm->clipFor(name) : nullptr;
    if (!clip) return -1;
    int n = 0;
    for (auto& e : dynamic_cast<px::RecordingAudio&>(engine->audio()).effects) n += e == *clip ? 1 : 0;
    return n;
  }
  GameManager& gm() { return *GameManager::Instance.get(*engine); }
  OnlineMatch& match() { return *OnlineMatch::Instance.get(*engine); }
  TwoPlayerManager& players() { return *TwoPlayerManager::Instance.get(*engine); }
  UIGame& controls() { return *UIGame::Instance.get(*engine); }
  int coins() { return settings().getInt("myCoin", 0); }
  bool shown(const px::ObjRef& o) { return o.get() && o.get()->activeInHierarchy(); }
  template <class T>
  bool shown(const px::Ref<T>& w) {
    return w.get() && w.get()->gameObject().activeInHierarchy();
  }
  // Waits out a faded switch and tells which screen is up.
  std::string screenAfter(double seconds) {
    run(seconds);
    return engine->sceneName();
  }
  // Presses the shown button bound to `handler`, as a click on it would.
  void press(const std::string& handler) {
    px::Button* found = nullptr;
    for (px::GameObject* r : engine->roots()) {
      r->forEachActive([&](px::GameObject& g) {
        if (auto* b = g.getComponent<px::Button>(); b && b->handler == handler && b->interactable) found = b;
      });
    }
    ASSERT_NE(found, nullptr) << "no shown button bound to " << handler;
    found->onClick();
  }
  // Every grid word of the level, traced as the word check sees it.
  void fillBoard() {
    for (const auto& place : GridWordPlaces(gm().level.answer)) gm().CheckAnswer(place.word, false);
  }
};

}  // namespace pellix::testing
