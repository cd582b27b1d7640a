// Splitting a request target into its endpoint and decoded query values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::server {

inline constexpr std::size_t kMaxTarget = 4096;

struct Query {
  std::string endpoint;  // last path segment, e.g. "game.php"
  std::vector<std::pair<std::string, std::string>> values;

  // The value of a key; blanks around keys are ignored because one client key goes out as "%20usercoin".
  const std::string* find(std::string_view key) const;
};

// Why a target was refused; empty when it parsed.
struct ParseResult {
  std::optional<Query> query;
  std::string error;
};

// Refuses targets over kMaxTarget bytes, broken percent escapes, values that are not UTF-8 and repeated keys.
ParseResult parse_target(std::string_view target);

// Decodes %XX escapes and "+" as a blank (a query's form; a path keeps its "+"); nullopt on a broken escape.
std::optional<std::string> percent_decode(std::string_view in, bool plus_is_blank = true);

// Encodes a value as a URL query component (unreserved characters stay as they are).
std::string percent_encode(std::string_view in);

bool valid_utf8(std::string_view s);

// Length in UTF-16 code units; the client counts text lengths so. Assumes valid UTF-8.
std::size_t utf16_length(std::string_view s);

// Code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view s);

}  // namespace pellix::server
