// fuzz-libs: pellix_server
// fuzz-parts: server
// The HTTP layer's reading of a request head from the connection's buffer, where a client controls every
// byte: the views it gives back lie inside the buffer, and the outcome does not depend on what follows.
#include "server/http_request.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool inside(std::string_view part, std::string_view all) {
  return part.empty() || (part.data() >= all.data() && part.data() + part.size() <= all.data() + all.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::server;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLimit = 512;
  RequestHead h;
  const HeadStatus st = parse_request_head(in, kLimit, h);
  if (st == HeadStatus::Incomplete && in.size() > kLimit) __builtin_trap();
  if (st != HeadStatus::Complete) return 0;
  if (h.size > in.size() || h.size > kLimit || h.target.empty() || h.method.empty()) __builtin_trap();
  if (h.version != 10 && h.version != 11) __builtin_trap();
  const std::string_view head = in.substr(0, h.size);
  for (std::string_view v : {h.method, h.target, h.real_ip, h.accept_encoding}) {
    if (!inside(v, head)) __builtin_trap();
  }
  // A head ends where it ends: cut short it is not complete, followed by more it reads the same.
  RequestHead again;
  if (parse_request_head(head.substr(0, h.size - 1), kLimit, again) == HeadStatus::Complete) __builtin_trap();
  const std::string longer = std::string(head) + "GET / HTTP/1.1\r\n";
  if (parse_request_head(longer, kLimit + 64, again) != HeadStatus::Complete || again.size != h.size ||
      again.target != h.target || again.keep_alive != h.keep_alive)
    __builtin_trap();
  return 0;
}
