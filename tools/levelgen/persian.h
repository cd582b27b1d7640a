#pragma once
// The letters a level may use and the letter-bag arithmetic behind "can be traced on the wheel".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::levels {

// The 32 Persian letters and alef with madda, one UTF-16 unit each.
inline constexpr std::u16string_view kLetters = u"ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیآ";
inline constexpr int kLetterCount = 33;

// Index into kLetters, or -1.
int LetterIndex(char16_t u);

// Maps Arabic yeh (also alef maksura) and kaf to the Persian forms; nullopt when any other unit
// is not a level letter (zero-width joiners, diacritics, hamza forms, digits...).
std::optional<std::u16string> NormaliseWord(std::u16string_view word);

struct Bag {
  std::array<std::uint8_t, kLetterCount> counts{};
  std::uint64_t mask = 0;
  int size = 0;
};
// nullopt when a unit is not a level letter.
std::optional<Bag> MakeBag(std::u16string_view letters);
// True when every letter of word, with repeats, is in wheel.
bool Fits(const Bag& word, const Bag& wheel);

}  // namespace pellix::levels
