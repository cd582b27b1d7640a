#include "server/names.h"

#include "online/wire.h"
#include "server/query.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pellix::server {

namespace {

bool persian_letter(char32_t c) {
  return (c >= 0x0621 && c <= 0x063A) || (c >= 0x0641 && c <= 0x064A) || c == 0x067E || c == 0x0686 ||
         c == 0x0698 || c == 0x06A9 || c == 0x06AF || c == 0x06CC || c == 0x06C0;
}

bool allowed(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (c >= 0x06F0 && c <= 0x06F9) || persian_letter(c);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool contains_reply_word(std::string_view text) {
  const std::string low = lower_ascii(text);
  return std::any_of(wire::kReplyWords.begin(), wire::kReplyWords.end(),
                     [&](std::string_view w) { return low.find(lower_ascii(w)) != std::string::npos; });
}

bool valid_user_name(std::string_view name) {
  if (!valid_utf8(name)) return false;
  const auto cps = code_points(name);
  if (cps.size() < 4 || cps.size() > 20) return false;
  if (!std::all_of(cps.begin(), cps.end(), allowed)) return false;
  return !contains_reply_word(name);
}

}  // namespace pellix::server
