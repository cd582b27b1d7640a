// The head of an HTTP/1.x request, read in place from the connection's buffer: only what the server
// acts on is kept, and nothing is allocated.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellix::server {

struct RequestHead {
  std::string_view method;
  std::string_view target;
  unsigned version = 11;  // 10 or 11
  bool keep_alive = true;
  bool has_real_ip = false;
  std::string_view real_ip;          // X-Real-IP, the first one
  std::string_view accept_encoding;  // the first one
  std::size_t size = 0;              // bytes of the head, its blank line included
};

enum class HeadStatus { Incomplete, Complete, Bad };

// Reads the head at the start of `in`. Complete when it has ended within `limit` bytes; Bad when it breaks
// the HTTP rules, is longer than `limit`, or announces a body (requests here have none). Blank lines
// before the request line are skipped and counted in `size`.
HeadStatus parse_request_head(std::string_view in, std::size_t limit, RequestHead& out);

}  // namespace pellix::server
