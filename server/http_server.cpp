#include "server/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace pellix::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 8 * 1024;

// A connection that a new one may push out while it has sent nothing; listed under the connection lock.
struct Evictable {
  virtual ~Evictable() = default;
  virtual void evict() = 0;  // closes the connection on its own loop; called under the connection lock
  std::list<Evictable*>::iterator at;
  bool listed = false;
};

// Lets the store's writer thread hand a finished commit to an event loop only while the loops exist.
struct Gate {
  std::mutex mu;
  bool open = true;
};

}  // namespace

struct HttpServer::Impl {
  GameServer& game;
  GameServer::Log log;
  HttpOptions options;
  // Declared before the loops: sessions destroyed with a loop still give back their place here.
  std::mutex conn_mu;
  std::unordered_map<std::string, int> per_address;
  int open = 0;
  int max_connections = 0;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::unique_ptr<asio::thread_pool> store_pool;  // blocking waits on a shared store, off the loops
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::ssl::context> tls;  // set when the server speaks TLS
  std::vector<std::thread> threads;
  std::size_t next = 0;
  int spare_fd = -1;  // given up to accept and close one connection when descriptors run out
  long shed = 0;      // connections closed for want of descriptors since the last log line
  std::chrono::steady_clock::time_point last_shed_log{};
  std::atomic<bool> stopped{false};
  std::thread sweeper;
  std::mutex sweep_mu;
  std::condition_variable sweep_cv;
  bool sweep_stop = false;

  Impl(GameServer& g, GameServer::Log l, HttpOptions o) : game(g), log(std::move(l)), options(std::move(o)) {}
  ~Impl() {
    if (spare_fd >= 0) ::close(spare_fd);
  }

  // Connections that have not sent a byte yet, oldest first: past the room for connections the oldest of
  // them makes way for a new one, so that silent connections cannot keep real requests out.
  std::list<Evictable*> silent;

  bool admit(const std::string& peer) {
    std::lock_guard lock(conn_mu);
    if (max_connections > 0 && open >= max_connections) {
      if (silent.empty()) return false;
      Evictable* oldest = silent.front();
      silent.pop_front();
      oldest->listed = false;
      oldest->evict();  // its place is given back once it has closed, on its own loop
    }
    int& n = per_address[peer];
    // The balancer holds the connections of many players; it limits them per address itself.
    if (options.max_per_address > 0 && n >= options.max_per_address && peer != options.trusted_proxy) {
      if (n == 0) per_address.erase(peer);
      return false;
    }
    ++n;
    ++open;
    return true;
  }

  void list_silent(Evictable& e) {
    std::lock_guard lock(conn_mu);
    e.at = silent.insert(silent.end(), &e);
    e.listed = true;
  }
  void unlist_silent(Evictable& e) {
    std::lock_guard lock(conn_mu);
    if (e.listed) silent.erase(e.at);
    e.listed = false;
  }

  void release(const std::string& peer) {
    std::lock_guard lock(conn_mu);
    --open;
    auto it = per_address.find(peer);
    if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
  }

  void accept();
  void shed_one();
  void sweep_loop();
};

namespace {

// Stream: beast::tcp_stream, or beast::ssl_stream over one for TLS.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>>, public Evictable {
 public:
  template <class... TlsContext>
  Session(tcp::socket socket, HttpServer::Impl& impl, std::string peer, TlsContext&... tls)
      : stream_(std::move(socket), tls...), wait_(stream_.get_executor()), impl_(impl), peer_(std::move(peer)) {}
  ~Session() override {
    impl_.unlist_silent(*this);
    impl_.release(peer_);
  }

  void evict() override {
    asio::post(stream_.get_executor(), [weak = this->weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    });
  }

  void start() {
    impl_.list_silent(*this);
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      await_request();
    } else {
      // The handshake is held to the header time-out, as a request's headers are.
      tcp_().expires_after(impl_.options.header_timeout);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->close();
        self->await_request();
      });
    }
  }

 private:
  using std::enable_shared_from_this<Session<Stream>>::shared_from_this;
  beast::tcp_stream& tcp_() { return beast::get_lowest_layer(stream_); }

  // A kept-alive connection may idle for long; once a request has begun, its headers must come quickly.
  void await_request() {
    if (buffer_.size() > 0) return read_request();
    // A connection that has sent nothing yet has no keep-alive to wait out: the header time-out holds.
    tcp_().expires_after(served_ ? impl_.options.idle_timeout : impl_.options.header_timeout);
    stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (!self->served_) self->impl_.unlist_silent(*self);  // it has spoken: no longer one to push out
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_request();
    });
  }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(0);
    tcp_().expires_after(impl_.options.header_timeout);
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
    keep_ = req.keep_alive();
    version_ = req.version();
    if (req.method() != http::verb::get) {
      respond(400, "BadRequest: only GET", false, keep_, version_);
      return;
    }
    tcp_().expires_never();
    std::string_view client = peer_;
    if (!impl_.options.trusted_proxy.empty() && peer_ == impl_.options.trusted_proxy) {
      // Behind the balancer the player's address is in its header; one that is not an address is refused.
      auto real = req.find("X-Real-IP");
      beast::error_code aec;
      if (real == req.end() || (asio::ip::make_address(std::string(real->value()), aec), aec)) {
        respond(400, "BadRequest: no client address", false, keep_, version_);
        return;
      }
      client_ = std::string(real->value());
      client = client_;
    }
    const std::string_view target(req.target().data(), req.target().size());
    if (impl_.options.site && !StaticSite::is_game_endpoint(target)) {
      const auto accept = req[http::field::accept_encoding];
      serve_file(target, StaticSite::accepts_gzip(std::string_view(accept.data(), accept.size())), keep_, version_);
      return;
    }
    process(impl_.game.handle(target, client));
  }

  void process(Reply r) {
    if (r.defer) {
      // Waits on the shared store on a thread of its own; the answer comes back to this loop.
      wait_.expires_at(asio::steady_timer::time_point::max());
      wait_.async_wait([self = shared_from_this()](beast::error_code) {});
      auto gate = impl_.gate;
      auto ex = stream_.get_executor();
      asio::post(*impl_.store_pool, [self = shared_from_this(), gate, ex, defer = std::move(r.defer)] {
        Reply next = defer();
        std::lock_guard lock(gate->mu);
        if (!gate->open) return;
        asio::post(ex, [self, next = std::move(next)]() mutable {
          self->wait_.cancel();
          self->process(std::move(next));
        });
      });
      return;
    }
    if (r.ticket == 0) {
      respond(r.status, std::move(r.body), r.json, keep_, version_);
      return;
    }
    // The reply confirms a change: it waits for the commit. The timer keeps this session alive meanwhile.
    held_ = std::move(r);
    wait_.expires_at(asio::steady_timer::time_point::max());
    wait_.async_wait([self = shared_from_this()](beast::error_code) {});
    std::weak_ptr<Session> weak = shared_from_this();
    auto gate = impl_.gate;
    auto ex = stream_.get_executor();
    impl_.game.when_stored(held_.ticket, [weak, gate, ex](bool stored) {
      std::lock_guard lock(gate->mu);
      if (!gate->open) return;
      asio::post(ex, [weak, stored] {
        if (auto self = weak.lock()) self->committed(stored);
      });
    });
  }

  void committed(bool stored) {
    wait_.cancel();
    if (!stored) {
      respond(503, "StoreUnavailable", false, false, version_);
      return;
    }
    if (held_.finish) {
      auto finish = std::move(held_.finish);
      finish(held_);
    }
    respond(held_.status, std::move(held_.body), held_.json, keep_, version_);
  }


  void serve_file(std::string_view target, bool gzip, bool keep, unsigned version) {
    auto file = impl_.options.site->open(target, gzip);
    http::file_body::value_type body;
    beast::error_code ec;
    if (file) body.reset(std::move(file->file), ec);
    if (!file || ec) {
      respond(404, "NotFound", false, keep, version);
      return;
    }
    // Sent in chunks as the connection takes them: a request holds a small buffer, not the file.
    file_res_ = {};
    start_response(file_res_, 200, version, file->content_type);
    if (file->gzip) file_res_.set(http::field::content_encoding, "gzip");
    file_res_.set(http::field::vary, "Accept-Encoding");
    file_res_.set(http::field::cache_control, "no-cache");
    file_res_.set("X-Content-Type-Options", "nosniff");
    file_res_.body() = std::move(body);
    // The site's data is megabytes: a phone on a slow line gets the idle time to take it.
    send(file_res_, keep, impl_.options.idle_timeout);
  }

  template <class Body>
  static void start_response(http::response<Body>& res, int status, unsigned version, std::string_view content_type) {
    res.version(version);
    res.result(static_cast<http::status>(status));
    res.set(http::field::server, "pellix-server");
    res.set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
  }

  void respond(int status, std::string body, bool json, bool keep, unsigned version) {
    res_ = {};
    start_response(res_, status, version, json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
    res_.body() = std::move(body);
    send(res_, keep, impl_.options.header_timeout);
  }

  template <class Body>
  void send(http::response<Body>& res, bool keep, std::chrono::milliseconds deadline) {
    res.keep_alive(keep);
    res.prepare_payload();
    tcp_().expires_after(deadline);
    http::async_write(stream_, res, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      // A sent file is closed at once, not held open while the connection idles.
      self->file_res_.body().close();
      if (ec || !keep) {
        self->close();
        return;
      }
      self->served_ = true;
      self->await_request();
    });
  }

  void close() {
    beast::error_code ignored;
    tcp_().socket().shutdown(tcp::socket::shutdown_send, ignored);
    tcp_().socket().close(ignored);
  }

  Stream stream_;
  asio::steady_timer wait_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::string_body> res_;
  http::response<http::file_body> file_res_;
  HttpServer::Impl& impl_;
  std::string peer_;
  std::string client_;  // the player's address as the balancer tells it
  Reply held_;
  bool keep_ = false;
  bool served_ = false;  // a reply has gone out: from now on the connection is kept alive
  unsigned version_ = 11;
};

}  // namespace

void HttpServer::Impl::accept() {
  asio::io_context& target = *loops[next];
  next = (next + 1) % loops.size();
  acceptor->async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) {
      beast::error_code aec;
      const auto remote = socket.remote_endpoint(aec);
      std::string peer = aec ? std::string("?") : remote.address().to_string();
      if (admit(peer)) {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls) {
          std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), *this, std::move(peer),
                                                                           *tls)
              ->start();
        } else {
          std::make_shared<Session<beast::tcp_stream>>(std::move(socket), *this, std::move(peer))->start();
        }
      } else {
        // Over a limit: closed at once, so the client hears it instead of waiting.
        beast::error_code ignored;
        socket.close(ignored);
      }
    } else if (ec == asio::error::no_descriptors) {
      shed_one();
    } else if (log) {
      log("accept failed: " + ec.message());
    }
    accept();
  });
}

// Out of descriptors: the waiting connection is accepted on the spare descriptor and closed, so the
// backlog keeps moving and the client hears a close instead of waiting for its time-out.
void HttpServer::Impl::shed_one() {
  if (spare_fd >= 0) {
    ::close(spare_fd);
    spare_fd = -1;
  }
  const int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ++shed;
  // Once a second at most: under a flood of connections the log must not become the next bottleneck.
  const auto now = std::chrono::steady_clock::now();
  if (log && now - last_shed_log >= std::chrono::seconds(1)) {
    log("out of descriptors: " + std::to_string(shed) + " connections closed at once");
    shed = 0;
    last_shed_log = now;
  }
}

void HttpServer::Impl::sweep_loop() {
  std::unique_lock lock(sweep_mu);
  while (!sweep_cv.wait_for(lock, std::chrono::seconds(1), [&] { return sweep_stop; })) {
    lock.unlock();
    game.sweep();
    lock.lock();
  }
}

HttpServer::HttpServer(GameServer& game, HttpOptions options, GameServer::Log log)
    : impl_(std::make_shared<Impl>(game, std::move(log), std::move(options))) {
  Impl& i = *impl_;
  int n = i.options.threads > 0 ? i.options.threads : static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  for (int k = 0; k < n; ++k) {
    i.loops.push_back(std::make_unique<asio::io_context>(1));
    i.work.push_back(asio::make_work_guard(*i.loops.back()));
  }
  i.store_pool = std::make_unique<asio::thread_pool>(static_cast<std::size_t>(std::max(1, i.options.store_threads)));
  i.max_connections = i.options.max_connections;
  if (i.max_connections <= 0) {
    // Room for the store, the log and the spare descriptor besides the connections.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      i.max_connections = std::max(16, static_cast<int>(rl.rlim_cur) - 64);
  }
  if (!i.options.tls_cert.empty() || !i.options.tls_key.empty()) {
    i.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    i.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    i.tls->use_certificate_chain_file(i.options.tls_cert);
    i.tls->use_private_key_file(i.options.tls_key, asio::ssl::context::pem);
  }
  i.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const tcp::endpoint ep(asio::ip::make_address(i.options.bind), i.options.port);
  i.acceptor = std::make_unique<tcp::acceptor>(*i.loops[0]);
  i.acceptor->open(ep.protocol());
  i.acceptor->set_option(asio::socket_base::reuse_address(true));
  i.acceptor->bind(ep);
  i.acceptor->listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->acceptor->local_endpoint().port(); }

int HttpServer::connections() const {
  std::lock_guard lock(impl_->conn_mu);
  return impl_->open;
}

void HttpServer::start() {
  impl_->accept();
  for (auto& loop : impl_->loops) {
    impl_->threads.emplace_back([l = loop.get()] { l->run(); });
  }
  impl_->sweeper = std::thread([i = impl_.get()] { i->sweep_loop(); });
}

void HttpServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  {
    std::lock_guard lock(impl_->gate->mu);
    impl_->gate->open = false;
  }
  {
    std::lock_guard lock(impl_->sweep_mu);
    impl_->sweep_stop = true;
  }
  impl_->sweep_cv.notify_all();
  if (impl_->sweeper.joinable()) impl_->sweeper.join();
  // Waits still running on the store finish first; their answers find the gate closed.
  impl_->store_pool->join();
  asio::post(*impl_->loops[0], [i = impl_.get()] {
    beast::error_code ignored;
    i->acceptor->close(ignored);
  });
  impl_->work.clear();
  for (auto& loop : impl_->loops) loop->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace pellix::server
