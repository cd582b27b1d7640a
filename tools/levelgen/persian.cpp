#include "tools/levelgen/persian.h"

namespace pellix::levels {

namespace {

// Every level letter lies in U+0622..U+06CC; a table keeps the lookups of whole dictionaries cheap.
constexpr char16_t kFirst = u'\u0622';
constexpr char16_t kLast = u'\u06CC';

constexpr std::array<std::int8_t, kLast - kFirst + 1> MakeTable() {
  std::array<std::int8_t, kLast - kFirst + 1> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kLetters.size(); ++i) t[static_cast<std::size_t>(kLetters[i] - kFirst)] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = MakeTable();

}  // namespace

int LetterIndex(char16_t u) {
  if (u < kFirst || u > kLast) return -1;
  return kTable[static_cast<std::size_t>(u - kFirst)];
}

std::optional<std::u16string> NormaliseWord(std::u16string_view word) {
  std::u16string out;
  out.reserve(word.size());
  for (char16_t u : word) {
    if (u == u'\u064A' || u == u'\u0649') u = u'\u06CC';
    if (u == u'\u0643') u = u'\u06A9';
    if (LetterIndex(u) < 0) return std::nullopt;
    out += u;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Bag> MakeBag(std::u16string_view letters) {
  Bag bag;
  for (const char16_t u : letters) {
    const int i = LetterIndex(u);
    if (i < 0) return std::nullopt;
    ++bag.counts[static_cast<std::size_t>(i)];
    bag.mask |= std::uint64_t{1} << i;
    ++bag.size;
  }
  return bag;
}

bool Fits(const Bag& word, const Bag& wheel) {
  if ((word.mask & ~wheel.mask) != 0 || word.size > wheel.size) return false;
  for (std::size_t i = 0; i < word.counts.size(); ++i) {
    if (word.counts[i] > wheel.counts[i]) return false;
  }
  return true;
}

}  // namespace pellix::levels
