// HTTP/1.1 front of the game server: keep-alive connections on a few event loops, no thread per connection.
#pragma once

#include "server/game_server.h"
#include "server/static_site.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pellix::server {

struct HttpOptions {
  std::string bind = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
  int threads = 0;         // 0: one per core
  // Open connections one remote address may hold; 0: no limit.
  int max_per_address = 64;
  // Open connections in all; 0: what the descriptor limit leaves room for.
  int max_connections = 0;
  // A request's headers must arrive within this once its first byte has.
  std::chrono::milliseconds header_timeout{5'000};
  // A kept-alive connection may wait this long for its next request.
  std::chrono::milliseconds idle_timeout{60'000};
  // Served for every target that is not a game endpoint (--web DIR); none when null.
  std::shared_ptr<const StaticSite> site;
  // The balancer in front (empty: none). Its connections are not limited per address, and the remote
  // address of their requests is taken from its X-Real-IP header; nobody else's header is believed.
  std::string trusted_proxy;
  // Threads for requests that wait on a shared store (a match taken over, an account fetched).
  int store_threads = 4;
  // PEM files of the certificate (its chain) and its private key: every connection speaks TLS. Both empty:
  // plain HTTP.
  std::string tls_cert;
  std::string tls_key;
};

class HttpServer {
 public:
  // Binds at once, so port() is known when the constructor returns; throws std::system_error on failure (a
  // certificate or key that cannot be read too).
  HttpServer(GameServer& game, HttpOptions options, GameServer::Log log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Starts the event loops and the sweep on their own threads and returns.
  void start();
  // Stops accepting and closes the loops; safe to call more than once and from any thread.
  void stop();
  // Connections open now.
  int connections() const;

  struct Impl;  // the loops, the acceptor and the connection counts; internal

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace pellix::server
