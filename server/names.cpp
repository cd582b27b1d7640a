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

constexpr char32_t kHeh = 0x0647;
constexpr char32_t kHamzaAbove = 0x0654;  // "هٔ" is heh and this mark: the same letter as "ۀ"

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

char32_t fold(char32_t c) {
  switch (c) {
    case 0x064A:  // Arabic yeh
    case 0x0649:  // alef maksura
    case 0x06CD:  // yeh with tail
    case 0x06D0:  // yeh, Pashto
      return 0x06CC;  // Persian yeh
    case 0x0643:  // Arabic kaf
      return 0x06A9;  // keheh, the Persian kaf
    case 0x06BE:  // heh doachashmee
    case 0x06C1:  // heh goal
    case 0x06D5:  // ae
    case 0x06C0:  // heh with yeh above
      return kHeh;
    default:
      break;
  }
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);  // Persian digits
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);  // Arabic-Indic digits
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string name_key(std::string_view name) {
  if (!valid_utf8(name)) return std::string(name);
  std::string out;
  out.reserve(name.size());
  char32_t last = 0;
  for (char32_t c : code_points(name)) {
    const char32_t f = fold(c);
    if (!(f == kHamzaAbove && last == kHeh)) append_utf8(out, f);
    last = f;
  }
  return out;
}

std::string clean_chat(std::string_view text) {
  if (!valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : code_points(text)) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
    const bool invisible = c == 0x200B || c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029 || c == 0x180E;
    if (!control && !bidi && !invisible) append_utf8(out, c);
  }
  return out;
}

bool contains_reply_word(std::string_view text) {
  const std::string low = lower_ascii(text);
  return std::any_of(wire::kReplyWords.begin(), wire::kReplyWords.end(),
                     [&](std::string_view w) { return low.find(lower_ascii(w)) != std::string::npos; });
}

bool valid_user_name(std::string_view name) {
  if (!valid_utf8(name)) return false;
  const auto cps = code_points(name);
  if (cps.size() < 4 || cps.size() > 20) return false;
  // A space only between words: one at a time, never at either end ("سارا جان").
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U' ') continue;
    if (i == 0 || i + 1 == cps.size() || cps[i + 1] == U' ') return false;
  }
  // The hamza mark only as it writes "هٔ".
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U' ' && !allowed(cps[i]) && !(cps[i] == kHamzaAbove && i > 0 && cps[i - 1] == kHeh)) return false;
  }
  return !contains_reply_word(name);
}

}  // namespace pellix::server
