#include "server/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace pellix::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(60);

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, GameServer& game, std::shared_ptr<const StaticSite> site)
      : stream_(std::move(socket)), game_(game), site_(std::move(site)) {}

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(0);
    stream_.expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == asio::error::eof) {
      close();
      return;
    }
    if (ec) {
      // A request that breaks the HTTP rules or its limits gets a plain refusal and the connection ends.
      respond(400, "BadRequest", false, false, 11);
      return;
    }
    const auto& req = parser_->get();
    const bool keep = req.keep_alive();
    if (req.method() != http::verb::get) {
      respond(400, "BadRequest: only GET", false, keep, req.version());
      return;
    }
    const std::string_view target(req.target().data(), req.target().size());
    if (site_ && !StaticSite::is_game_endpoint(target)) {
      const auto accept = req[http::field::accept_encoding];
      serve_file(target, accepts_gzip(std::string_view(accept.data(), accept.size())), keep, req.version());
      return;
    }
    Reply r = game_.handle(target);
    respond(r.status, std::move(r.body), r.json, keep, req.version());
  }

  static bool accepts_gzip(std::string_view accept) { return accept.find("gzip") != std::string_view::npos; }

  void serve_file(std::string_view target, bool gzip, bool keep, unsigned version) {
    auto file = site_->lookup(target, gzip);
    if (!file) {
      respond(404, "NotFound", false, keep, version);
      return;
    }
    start_response(200, version, file->content_type);
    if (file->gzip) res_.set(http::field::content_encoding, "gzip");
    res_.set(http::field::vary, "Accept-Encoding");
    res_.set(http::field::cache_control, "no-cache");
    res_.set("X-Content-Type-Options", "nosniff");
    res_.body() = std::move(file->body);
    send(keep);
  }

  void start_response(int status, unsigned version, std::string_view content_type) {
    res_ = {};
    res_.version(version);
    res_.result(static_cast<http::status>(status));
    res_.set(http::field::server, "pellix-server");
    res_.set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
  }

  void respond(int status, std::string body, bool json, bool keep, unsigned version) {
    start_response(status, version, json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
    res_.body() = std::move(body);
    send(keep);
  }

  void send(bool keep) {
    res_.keep_alive(keep);
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      if (ec || !keep) {
        self->close();
        return;
      }
      self->read();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::string_body> res_;
  GameServer& game_;
  std::shared_ptr<const StaticSite> site_;
};

}  // namespace

struct HttpServer::Impl {
  GameServer& game;
  GameServer::Log log;
  std::shared_ptr<const StaticSite> site;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> sweeper;
  std::vector<std::thread> threads;
  std::size_t next = 0;
  std::atomic<bool> stopped{false};

  Impl(GameServer& g, GameServer::Log l) : game(g), log(std::move(l)) {}

  void accept() {
    asio::io_context& target = *loops[next];
    next = (next + 1) % loops.size();
    acceptor->async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (!ec) {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), game, site)->start();
      } else if (log) {
        log("accept failed: " + ec.message());
        if (ec == asio::error::no_descriptors) {
          // Out of file descriptors: pause instead of spinning on the same error.
          auto t = std::make_shared<asio::steady_timer>(*loops[0], std::chrono::milliseconds(100));
          t->async_wait([this, t](beast::error_code) { accept(); });
          return;
        }
      }
      accept();
    });
  }

  void sweep() {
    sweeper->expires_after(std::chrono::seconds(1));
    sweeper->async_wait([this](beast::error_code ec) {
      if (ec) return;
      game.sweep();
      sweep();
    });
  }
};

HttpServer::HttpServer(GameServer& game, HttpOptions options, GameServer::Log log)
    : impl_(std::make_unique<Impl>(game, std::move(log))) {
  impl_->site = std::move(options.site);
  int n = options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  for (int i = 0; i < n; ++i) {
    impl_->loops.push_back(std::make_unique<asio::io_context>(1));
    impl_->work.push_back(asio::make_work_guard(*impl_->loops.back()));
  }
  const tcp::endpoint ep(asio::ip::make_address(options.bind), options.port);
  impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->loops[0]);
  impl_->acceptor->open(ep.protocol());
  impl_->acceptor->set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor->bind(ep);
  impl_->acceptor->listen(asio::socket_base::max_listen_connections);
  impl_->sweeper = std::make_unique<asio::steady_timer>(*impl_->loops[0]);
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->acceptor->local_endpoint().port(); }

void HttpServer::start() {
  impl_->accept();
  impl_->sweep();
  for (auto& loop : impl_->loops) {
    impl_->threads.emplace_back([l = loop.get()] { l->run(); });
  }
}

void HttpServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  asio::post(*impl_->loops[0], [i = impl_.get()] {
    beast::error_code ignored;
    i->acceptor->close(ignored);
    i->sweeper->cancel();
  });
  impl_->work.clear();
  for (auto& loop : impl_->loops) loop->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace pellix::server
