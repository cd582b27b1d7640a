#pragma once
// A scripted HTTP server on loopback for tests: each request is answered by the test's handler.
// Replies can be held back and released in any order, so tests decide the order of arrival
// without sleeping.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellix::testing {

struct Request {
  std::string target;                       // path and query as sent, e.g. "/game.php?username=a"
  std::string path;                         // "/game.php"
  std::multimap<std::string, std::string> query;   // decoded keys and values
  std::string get(const std::string& key) const;
  std::size_t count(const std::string& key) const { return query.count(key); }
};

struct Reply {
  int status = 200;
  std::string body;
  // A reply that never ends: header lines or body bytes (no length given) sent until the client
  // hangs up or the server stops.
  enum class Endless { No, Headers, Body };
  Endless endless = Endless::No;
};

class TestServer {
 public:
  using Handler = std::function<Reply(const Request&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // While holding, replies wait until released; release(i) sends the i-th held reply (in order of
  // receipt, 0-based, counting every request received since holding began).
  void hold(bool on);
  void release(std::size_t index);
  void releaseAll();
  // Waits (bounded, real time) until n requests have been received in all.
  bool waitForRequests(std::size_t n, int timeoutMs = 5000);
  std::vector<Request> requests() const;
  static std::string decode(const std::string& s);

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  bool holding_ = false;
  std::size_t heldBase_ = 0;
  std::vector<bool> released_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Request> received_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace pellix::testing
