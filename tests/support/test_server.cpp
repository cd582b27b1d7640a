#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace pellix::testing {

std::string Request::get(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

std::string TestServer::decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  acceptor_.join();
  for (auto& w : workers_) w.join();
}

void TestServer::acceptLoop() {
  while (true) {
    pollfd p{listenFd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    if (r <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  Request req;
  const auto sp1 = data.find(' ');
  const auto sp2 = data.find(' ', sp1 + 1);
  req.target = data.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) {
    std::string rest = req.target.substr(q + 1);
    std::size_t start = 0;
    while (start <= rest.size()) {
      auto amp = rest.find('&', start);
      if (amp == std::string::npos) amp = rest.size();
      const std::string pair = rest.substr(start, amp - start);
      if (!pair.empty()) {
        const auto eq = pair.find('=');
        req.query.emplace(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
      }
      start = amp + 1;
    }
  }
  std::size_t index;
  bool held;
  {
    std::lock_guard<std::mutex> lock(mu_);
    index = received_.size();
    received_.push_back(req);
    held = holding_;
  }
  cv_.notify_all();
  if (held) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] {
      const std::size_t k = index - heldBase_;
      return stopping_ || (k < released_.size() && released_[k]);
    });
  }
  const Reply reply = handler_(req);
  const char* reason = reply.status >= 400 ? "Error" : "OK";
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
  if (reply.endless == Reply::Endless::No) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
  } else if (reply.endless == Reply::Endless::Body) {
    out += "\r\n";
  }
  const auto sendAll = [fd](const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  };
  bool open = sendAll(out);
  if (reply.endless != Reply::Endless::No) {
    const std::string more =
        reply.endless == Reply::Endless::Headers ? "X-Padding: " + std::string(1000, 'x') + "\r\n" : std::string(4096, 'x');
    while (open) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopping_) break;
      }
      open = sendAll(more);
    }
  }
  ::close(fd);
}

void TestServer::hold(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  holding_ = on;
  heldBase_ = received_.size();
  released_.clear();
}

void TestServer::release(std::size_t index) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (released_.size() <= index) released_.resize(index + 1, false);
    released_[index] = true;
  }
  cv_.notify_all();
}

void TestServer::releaseAll() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_.assign(received_.size() - heldBase_ + 1000, true);
    holding_ = false;
  }
  cv_.notify_all();
}

bool TestServer::waitForRequests(std::size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

std::vector<Request> TestServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

}  // namespace pellix::testing
