// fuzz-libs: pellix_server
// fuzz-parts: server
// The server's reading of a request target: splitting and decoding the query, and what it does with values
// (names, their uniqueness form, text lengths, a level grid as a board).
#include "server/levels.h"
#include "server/names.h"
#include "server/query.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::server;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const ParseResult r = parse_target(in);
  if (r.query) {
    for (const auto& [key, value] : r.query->values) {
      // Every value that parsed is valid UTF-8, and encoding gives it back unchanged.
      if (!valid_utf8(value) || !valid_utf8(key)) __builtin_trap();
      const auto back = percent_decode(percent_encode(value));
      if (!back || *back != value) __builtin_trap();
      (void)utf16_length(value);
      if (valid_user_name(value) && !valid_user_name(name_key(value))) __builtin_trap();
      (void)contains_reply_word(value);
    }
    (void)r.query->find("username");
  }
  if (valid_utf8(in) && in.size() >= 2) {
    if (auto board = full_board(std::string(in.substr(0, 2)), std::string(in.substr(2)))) {
      if (board->size() > 100) __builtin_trap();  // at most 9 rows of 9 cells and their row ends
    }
  }
  return 0;
}
