#include "online/reply_pieces.h"

#include <charconv>

namespace pellix {
namespace {

std::string_view trimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<int> parseDecimal(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty()) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<int> secondPieceAsInt(std::string_view reply) {
  const auto bar = reply.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view rest = reply.substr(bar + 1);
  if (const auto next = rest.find('|'); next != std::string_view::npos) rest = rest.substr(0, next);
  return parseDecimal(rest);
}

}  // namespace pellix
