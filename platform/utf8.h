#pragma once
// Game texts are UTF-8 std::string. Rules that count "characters" count UTF-16 code units,
// so these helpers convert at the few places where a text is cut or measured.
#include <string>
#include <string_view>
#include <vector>

namespace px::utf8 {

// Decodes UTF-8 into UTF-16 code units. Invalid bytes become U+FFFD.
std::u16string toU16(std::string_view s);
std::string fromU16(std::u16string_view s);
// True when s is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view s);
// Number of UTF-16 code units of s.
std::size_t units(std::string_view s);
// Splits s at every occurrence of sep; empty pieces are kept ("a,,b" -> "a","","b"; "" -> "").
std::vector<std::string> split(std::string_view s, std::string_view sep);
// Removes white space (ASCII and Unicode spaces) at both ends.
std::string trim(std::string_view s);

}  // namespace px::utf8
