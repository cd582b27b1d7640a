#include "server/http_server.h"

#include "server/http_request.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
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

// Sockets and timers bound to their loop's own executor type: no type-erased executor on every operation.
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;
using Acceptor = asio::basic_socket_acceptor<tcp, asio::io_context::executor_type>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                         asio::io_context::executor_type>;
using Steady = std::chrono::steady_clock;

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
  // One listening socket per loop on the same port (SO_REUSEPORT): the kernel spreads the connections
  // over the loops, and each loop accepts its own.
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  std::unique_ptr<asio::ssl::context> tls;  // set when the server speaks TLS
  std::vector<std::thread> threads;
  std::mutex shed_mu;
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
      // A pushed-out connection holds its descriptor until its loop has closed it: at most a few such at
      // once, so that a flood of new connections cannot run the descriptors out meanwhile.
      constexpr int kClosing = 32;
      if (silent.empty() || open >= max_connections + kClosing) return false;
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

  void accept(std::size_t loop);
  void shed_one(Acceptor& acceptor);
  void sweep_loop();
};

namespace {

constexpr std::size_t kFirstBuffer = 1024;

// One connection: requests are read into one buffer and parsed in place, a reply goes out as its head
// and body in one send, and the time-outs live in one timer that is moved only when a deadline comes
// nearer, so that a request answered at once costs no timer work at all. Stream: the socket itself, or
// OpenSSL's stream over it for TLS.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>>, public Evictable {
  static constexpr bool kPlain = std::is_same_v<Stream, Socket>;

 public:
  template <class... TlsContext>
  Session(Socket socket, HttpServer::Impl& impl, std::string peer, TlsContext&... tls)
      : socket_(std::move(socket), tls...), timer_(socket_.get_executor()), wait_(socket_.get_executor()),
        impl_(impl), peer_(std::move(peer)), buf_(std::make_unique<char[]>(kFirstBuffer)), cap_(kFirstBuffer) {}
  ~Session() override {
    impl_.unlist_silent(*this);
    impl_.release(peer_);
  }

  void evict() override {
    asio::post(socket_.get_executor(), [weak = this->weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    });
  }

  void start() {
    beast::error_code ignored;
    tcp_().set_option(tcp::no_delay(true), ignored);
    // Sends are tried at once and only what the kernel does not take waits on the loop.
    tcp_().non_blocking(true, ignored);
    impl_.list_silent(*this);
    // A connection that has sent nothing yet has no keep-alive to wait out: the header time-out holds.
    set_deadline(Steady::now() + impl_.options.header_timeout);
    if constexpr (kPlain) {
      read_more();
    } else {
      socket_.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->close();
        self->read_more();
      });
    }
  }

 private:
  using std::enable_shared_from_this<Session<Stream>>::shared_from_this;
  Socket& tcp_() {
    if constexpr (kPlain) {
      return socket_;
    } else {
      return socket_.next_layer();
    }
  }

  void read_more() {
    if (have_ == cap_) {
      // Only a request head still coming in fills the buffer: it may grow to the header limit.
      const std::size_t cap = std::min(cap_ * 2, kHeaderLimit + 1);
      auto bigger = std::make_unique<char[]>(cap);
      std::memcpy(bigger.get(), buf_.get(), have_);
      buf_ = std::move(bigger);
      cap_ = cap;
    }
    socket_.async_read_some(asio::buffer(buf_.get() + have_, cap_ - have_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              // It has spoken: no longer one to push out.
                              if (!self->spoke_) {
                                self->spoke_ = true;
                                self->impl_.unlist_silent(*self);
                              }
                              if (ec) return self->close();
                              self->have_ += n;
                              self->next_request();
                            });
  }

  // Answers the requests in the buffer one after the other until one must wait or the buffer runs out.
  void next_request() {
    while (!closed_) {
      const std::string_view in(buf_.get() + start_, have_ - start_);
      if (in.empty()) {
        start_ = have_ = 0;
        begun_ = false;
        set_deadline(Steady::now() + impl_.options.idle_timeout);
        return read_more();
      }
      RequestHead head;
      // A method begins with a capital letter: anything else (a TLS hello to a plain server) is refused at
      // once, not after the header time-out, so that the client can tell what it met.
      const HeadStatus st =
          in.front() < 'A' || in.front() > 'Z' ? HeadStatus::Bad : parse_request_head(in, kHeaderLimit, head);
      if (st == HeadStatus::Incomplete) {
        if (start_ > 0) {
          std::memmove(buf_.get(), buf_.get() + start_, in.size());
          have_ = in.size();
          start_ = 0;
        }
        // A request's headers must come quickly once it has begun, however slowly its bytes trickle in.
        if (!begun_) {
          begun_ = true;
          set_deadline(Steady::now() + impl_.options.header_timeout);
        }
        return read_more();
      }
      begun_ = false;
      if (st == HeadStatus::Bad) {
        // A request that breaks the HTTP rules or its limits gets a plain refusal and the connection ends.
        keep_ = false;
        head_ = false;
        version_ = 11;
        if (!respond(400, "BadRequest", false)) return;
        continue;
      }
      start_ += head.size;
      if (!handle(head)) return;
    }
  }

  // True when the reply has gone out and the next request may be read; false while something waits.
  bool handle(const RequestHead& req) {
    keep_ = req.keep_alive;
    version_ = req.version;
    deadline_ = Steady::time_point::max();
    head_ = req.method == "HEAD";
    // The site also answers HEAD and OPTIONS; the game's endpoints take GET alone.
    const bool site_file = impl_.options.site && !StaticSite::is_game_endpoint(req.target);
    if (req.method != "GET" && !(site_file && (head_ || req.method == "OPTIONS")))
      return respond(400, "BadRequest: only GET", false);
    std::string_view client = peer_;
    if (!impl_.options.trusted_proxy.empty() && peer_ == impl_.options.trusted_proxy) {
      // Behind the balancer the player's address is in its header; one that is not an address is refused.
      beast::error_code aec;
      if (!req.has_real_ip || (asio::ip::make_address(std::string(req.real_ip), aec), aec))
        return respond(400, "BadRequest: no client address", false);
      client_ = std::string(req.real_ip);
      client = client_;
    }
    if (site_file) return serve_file(req);
    return process(impl_.game.handle(req.target, client));
  }

  bool process(Reply r) {
    if (r.defer) {
      // Waits on the shared store on a thread of its own; the answer comes back to this loop.
      hold();
      auto gate = impl_.gate;
      auto ex = socket_.get_executor();
      asio::post(*impl_.store_pool, [self = shared_from_this(), gate, ex, defer = std::move(r.defer)] {
        Reply next = defer();
        std::lock_guard lock(gate->mu);
        if (!gate->open) return;
        asio::post(ex, [self, next = std::move(next)]() mutable {
          self->wait_.cancel();
          if (self->process(std::move(next))) self->next_request();
        });
      });
      return false;
    }
    if (r.ticket == 0) return respond(r.status, std::move(r.body), r.json);
    // The reply confirms a change: it waits for the commit. The timer keeps this session alive meanwhile.
    held_ = std::move(r);
    hold();
    std::weak_ptr<Session> weak = shared_from_this();
    auto gate = impl_.gate;
    auto ex = socket_.get_executor();
    impl_.game.when_stored(held_.ticket, [weak, gate, ex](bool stored) {
      std::lock_guard lock(gate->mu);
      if (!gate->open) return;
      asio::post(ex, [weak, stored] {
        if (auto self = weak.lock()) self->committed(stored);
      });
    });
    return false;
  }

  void hold() {
    wait_.expires_at(Timer::time_point::max());
    wait_.async_wait([self = shared_from_this()](beast::error_code) {});
  }

  void committed(bool stored) {
    wait_.cancel();
    bool sent = false;
    if (!stored) {
      keep_ = false;
      sent = respond(503, "StoreUnavailable", false);
    } else {
      if (held_.finish) {
        auto finish = std::move(held_.finish);
        finish(held_);
      }
      sent = respond(held_.status, std::move(held_.body), held_.json);
    }
    if (sent) next_request();
  }

  // A site file, or its headers alone (HEAD, a 304, OPTIONS), through Beast's serializer. The request's
  // head is read again by Beast's parser for the validators a browser sends; it is still in the buffer.
  bool serve_file(const RequestHead& head) {
    const char* from = head.method.data();
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(0);
    beast::error_code ec;
    parser.put(asio::buffer(from, static_cast<std::size_t>(buf_.get() + start_ - from)), ec);
    if (ec || !parser.is_header_done()) return respond(400, "BadRequest", false);
    const auto& req = parser.get();
    auto sv = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
    if (req.method() == http::verb::options) {
      head_res_ = {};
      head_res_.version(version_);
      head_res_.result(http::status::no_content);
      head_res_.set(http::field::allow, beast::string_view(StaticSite::kMethods.data(), StaticSite::kMethods.size()));
      return send_headers(std::nullopt);
    }
    auto file = impl_.options.site->open(head.target, StaticSite::accepts_gzip(head.accept_encoding));
    if (!file) return respond(404, "NotFound", false);
    auto describe = [&](auto& res, http::status status) {
      res.version(version_);
      res.result(status);
      res.set(http::field::content_type, file->content_type);
      if (file->gzip) res.set(http::field::content_encoding, "gzip");
      res.set(http::field::vary, "Accept-Encoding");
      res.set(http::field::cache_control, file->cache_control);
      res.set(http::field::etag, file->etag);
      res.set(http::field::last_modified, file->last_modified);
      res.set("X-Content-Type-Options", "nosniff");
    };
    const bool current = StaticSite::still_current(*file, sv(req[http::field::if_none_match]),
                                                   sv(req[http::field::if_modified_since]));
    if (current || head_) {
      // The headers alone: a HEAD tells the length the GET would send.
      head_res_ = {};
      describe(head_res_, current ? http::status::not_modified : http::status::ok);
      if (current) head_res_.erase(http::field::content_type);
      return send_headers(current ? std::nullopt : std::optional<std::uint64_t>(file->size));
    }
    http::file_body::value_type body;
    body.reset(std::move(file->file), ec);
    if (ec) return respond(404, "NotFound", false);
    // Sent in chunks as the connection takes them: a request holds a small buffer, not the file.
    file_res_ = {};
    describe(file_res_, http::status::ok);
    file_res_.body() = std::move(body);
    file_res_.keep_alive(keep_);
    file_res_.prepare_payload();
    // The site's data is megabytes: a phone on a slow line gets the idle time to take it.
    set_deadline(Steady::now() + impl_.options.idle_timeout);
    http::async_write(socket_, file_res_, [self = shared_from_this()](beast::error_code wec, std::size_t) {
      // A sent file is closed at once, not held open while the connection idles.
      self->file_res_.body().close();
      self->deadline_ = Steady::time_point::max();
      self->sent(wec);
    });
    return false;
  }

  // head_res_ as it stands, with the length a body would have had.
  bool send_headers(std::optional<std::uint64_t> length) {
    head_res_.keep_alive(keep_);
    if (length) head_res_.content_length(*length);
    set_deadline(Steady::now() + impl_.options.header_timeout);
    http::async_write(socket_, head_res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->deadline_ = Steady::time_point::max();
      self->sent(ec);
    });
    return false;
  }

  // The head holds what HTTP/1.1 clients need and nothing more: status, type, length, and whether the
  // connection stays. True when it has all gone out at once.
  bool respond(int status, std::string body, bool json) {
    out_head_.clear();
    out_head_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out_head_ += std::to_string(status);
    out_head_ += ' ';
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    out_head_.append(reason.data(), reason.size());
    out_head_ += json ? "\r\nContent-Type: application/json\r\nContent-Length: "
                      : "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
    out_head_ += std::to_string(body.size());
    if (keep_ && version_ == 10) out_head_ += "\r\nConnection: keep-alive";
    if (!keep_ && version_ != 10) out_head_ += "\r\nConnection: close";
    out_head_ += "\r\n\r\n";
    // A HEAD is told the length the GET would have had.
    out_body_ = head_ ? std::string() : std::move(body);
    const std::array<asio::const_buffer, 2> bufs{asio::buffer(out_head_), asio::buffer(out_body_)};
    const std::size_t total = out_head_.size() + out_body_.size();
    beast::error_code ec;
    // Over TLS everything goes through the stream's own writes: its engine cannot take back what it has
    // encrypted when the kernel takes only part.
    std::size_t n = 0;
    if constexpr (kPlain) {
      n = socket_.write_some(bufs, ec);
    } else {
      ec = asio::error::would_block;
    }
    if (!ec && n == total) {
      if (!keep_) close();
      return keep_;
    }
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      close();
      return false;
    }
    // The kernel took part of it: the rest goes as the client reads, within the time-out.
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(bufs);
    rest.consume(ec ? 0 : n);
    set_deadline(Steady::now() + impl_.options.header_timeout);
    asio::async_write(socket_, rest, [self = shared_from_this()](beast::error_code wec, std::size_t) {
      self->deadline_ = Steady::time_point::max();
      self->sent(wec);
    });
    return false;
  }

  void sent(beast::error_code ec) {
    if (ec || !keep_) return close();
    next_request();
  }

  // Deadlines only ever bring the timer nearer; one that moves later is found when the timer fires.
  void set_deadline(Steady::time_point t) {
    deadline_ = t;
    if (t >= armed_) return;
    armed_ = t;
    timer_.expires_at(t);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) { self->on_timer(ec); });
  }

  void on_timer(beast::error_code ec) {
    if (ec || closed_) return;
    armed_ = Steady::time_point::max();
    if (deadline_ == Steady::time_point::max()) return;
    if (Steady::now() >= deadline_) return close();
    set_deadline(deadline_);
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    tcp_().shutdown(tcp::socket::shutdown_send, ignored);
    tcp_().close(ignored);
    timer_.cancel();
  }

  Stream socket_;
  Timer timer_;
  Timer wait_;  // keeps the session alive while its reply waits on the store
  HttpServer::Impl& impl_;
  std::string peer_;
  std::string client_;  // the player's address as the balancer tells it
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, have_ = 0, start_ = 0;  // the buffer, the bytes in it, where the next request starts
  bool begun_ = false;                          // a request has begun and its head is not complete
  std::string out_head_, out_body_;
  http::response<http::file_body> file_res_;
  http::response<http::empty_body> head_res_;  // a HEAD, a 304 or an OPTIONS: headers only
  Reply held_;
  Steady::time_point deadline_ = Steady::time_point::max();
  Steady::time_point armed_ = Steady::time_point::max();
  bool closed_ = false;
  bool spoke_ = false;  // its first bytes have come (read on its own loop only)
  bool keep_ = false;
  bool head_ = false;  // answered without a body
  unsigned version_ = 11;
};

}  // namespace

void HttpServer::Impl::accept(std::size_t loop) {
  Acceptor& acceptor = *acceptors[loop];
  acceptor.async_accept([this, loop, &acceptor](beast::error_code ec, Socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      beast::error_code aec;
      const auto remote = socket.remote_endpoint(aec);
      std::string peer = aec ? std::string("?") : remote.address().to_string();
      if (admit(peer)) {
        if (tls) {
          std::make_shared<Session<asio::ssl::stream<Socket>>>(std::move(socket), *this, std::move(peer), *tls)->start();
        } else {
          std::make_shared<Session<Socket>>(std::move(socket), *this, std::move(peer))->start();
        }
      } else {
        // Over a limit: closed at once, so the client hears it instead of waiting.
        beast::error_code ignored;
        socket.close(ignored);
      }
    } else if (ec == asio::error::no_descriptors) {
      shed_one(acceptor);
    } else if (log) {
      log("accept failed: " + ec.message());
    }
    accept(loop);
  });
}

// Out of descriptors: the waiting connection is accepted on the spare descriptor and closed, so the
// backlog keeps moving and the client hears a close instead of waiting for its time-out.
void HttpServer::Impl::shed_one(Acceptor& acceptor) {
  std::lock_guard lock(shed_mu);
  if (spare_fd >= 0) {
    ::close(spare_fd);
    spare_fd = -1;
  }
  const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
    // Room for the store, the log, the spare descriptor and each loop's own (its listening socket, epoll
    // and wake-up descriptors) besides the connections, and for the few pushed out and still closing.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
      i.max_connections = std::max(16, static_cast<int>(rl.rlim_cur) - 96 - 4 * n);
  }
  if (!i.options.tls_cert.empty() || !i.options.tls_key.empty()) {
    i.tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    i.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    i.tls->use_certificate_chain_file(i.options.tls_cert);
    i.tls->use_private_key_file(i.options.tls_key, asio::ssl::context::pem);
  }
  i.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  tcp::endpoint ep(asio::ip::make_address(i.options.bind), i.options.port);
  if (ep.port() != 0) {
    // A given port is taken alone first, so that one another server listens on is refused as before
    // rather than shared with it. Port 0 needs no such test, and the first socket's bind picks it: a
    // port let go of in between could go to someone else's connection meanwhile.
    Acceptor probe(i.loops[0]->get_executor());
    probe.open(ep.protocol());
    probe.set_option(asio::socket_base::reuse_address(true));
    probe.bind(ep);
  }
  for (auto& loop : i.loops) {
    auto a = std::make_unique<Acceptor>(loop->get_executor());
    a->open(ep.protocol());
    a->set_option(asio::socket_base::reuse_address(true));
    a->set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
    a->bind(ep);
    a->listen(asio::socket_base::max_listen_connections);
    if (ep.port() == 0) ep.port(a->local_endpoint().port());
    i.acceptors.push_back(std::move(a));
  }
}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->acceptors[0]->local_endpoint().port(); }

int HttpServer::connections() const {
  std::lock_guard lock(impl_->conn_mu);
  return impl_->open;
}

void HttpServer::start() {
  for (std::size_t k = 0; k < impl_->loops.size(); ++k) impl_->accept(k);
  for (std::size_t k = 0; k < impl_->loops.size(); ++k) {
    impl_->threads.emplace_back([l = impl_->loops[k].get()] { l->run(); });
    // Named so that a look at the threads (top -H, /proc) shows how evenly the loops are loaded.
    pthread_setname_np(impl_->threads.back().native_handle(), ("pellix-loop" + std::to_string(k)).substr(0, 15).c_str());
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
  for (std::size_t k = 0; k < impl_->loops.size(); ++k) {
    asio::post(*impl_->loops[k], [a = impl_->acceptors[k].get()] {
      beast::error_code ignored;
      a->close(ignored);
    });
  }
  impl_->work.clear();
  for (auto& loop : impl_->loops) loop->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace pellix::server
