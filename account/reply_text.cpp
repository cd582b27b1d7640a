#include "account/reply_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/log.h"
#include "shell/ui_velora.h"

namespace pellix::account {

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

std::optional<std::size_t> avatarIndex(std::int64_t number) {
  if (number < 0 || static_cast<std::uint64_t>(number) >= UIVelora::avatars.size()) return std::nullopt;
  return static_cast<std::size_t>(number);
}

std::optional<std::size_t> avatarIndex(std::string_view text) {
  const auto n = parseDecimal(text);
  if (!n) return std::nullopt;
  return avatarIndex(*n);
}

std::string avatarPicture(std::int64_t number) {
  if (const auto i = avatarIndex(number)) return UIVelora::avatars[*i];
  px::log::line("Avatar number out of range: " + std::to_string(number));
  return "";
}


}  // namespace pellix::account
