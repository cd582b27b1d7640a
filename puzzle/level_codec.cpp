#include "puzzle/level_codec.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/utf8.h"

namespace pellix {
namespace {

std::optional<int> digitValue(char16_t u) {
  if (u < u'0' || u > u'9') return std::nullopt;
  return static_cast<int>(u - u'0');
}

bool inside(const LevelGrids& g, int r, int c) { return r >= 0 && r < g.rows && c >= 0 && c < g.cols; }

const std::string& cellAt(const StrGrid& grid, int r, int c) {
  static const std::string none;
  const auto& row = grid[static_cast<std::size_t>(r)];
  return static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : none;
}

}  // namespace

std::optional<int> SeperateRowCol(std::string_view rowcol, std::string_view rowORcol) {
  std::size_t index = 0;
  if (rowORcol == "Row") {
    index = 0;
  } else if (rowORcol == "Col") {
    index = 1;
  } else {
    return 0;
  }
  const std::u16string units = px::utf8::toU16(rowcol);
  if (units.size() < 2) return std::nullopt;
  return digitValue(units[index]);
}

LevelGrids MakeGrids(int rows, int cols) {
  LevelGrids g;
  g.rows = std::max(rows, 0);
  g.cols = std::max(cols, 0);
  const auto r = static_cast<std::size_t>(g.rows);
  const auto c = static_cast<std::size_t>(g.cols);
  g.answer.assign(r, std::vector<std::string>(c));
  g.myAnswer = g.answer;
  g.otherUserAnswer = g.answer;
  g.newAnswer.assign(r, std::vector<std::uint8_t>(c, 0));
  return g;
}

bool FillArray(LevelGrids& g, std::string_view tbl) {
  int r = 0;
  int c = 0;
  for (const char16_t u : px::utf8::toU16(tbl)) {
    if (u == u'2') return true;
    if (u == u'1') {
      ++r;
      c = 0;
      continue;
    }
    if (!inside(g, r, c)) return false;
    const auto ri = static_cast<std::size_t>(r);
    const auto ci = static_cast<std::size_t>(c);
    if (u == u'0') {
      g.answer[ri][ci].clear();
      g.myAnswer[ri][ci].clear();
      g.otherUserAnswer[ri][ci].clear();
    } else {
      g.answer[ri][ci] = px::utf8::fromU16(std::u16string_view(&u, 1));
      // assign(1, ..) rather than = "1": GCC 12 raises a false -Wrestrict on the literal at -O2.
      g.myAnswer[ri][ci].assign(1, '1');
      g.otherUserAnswer[ri][ci].assign(1, '1');
    }
    ++c;
  }
  return true;
}

std::string GetRealCharacters(std::string_view item) {
  const std::u16string units = px::utf8::toU16(item);
  if (units.size() < 5) return std::string(item);
  std::u16string out;
  out += units[0];
  out += units[2];
  out.append(units, 4, units.size() - 5);
  return px::utf8::fromU16(out);
}

int GetOtherWords(std::string_view otherWord, std::string_view otherWordFinded,
                  std::vector<std::string>& otherAnswer, std::vector<std::string>& otherAnswer_finded) {
  if (!otherWordFinded.empty()) {
    for (auto& piece : px::utf8::split(otherWordFinded, ",")) otherAnswer_finded.push_back(std::move(piece));
  }
  if (otherWord.empty()) return 0;
  int count = 0;
  for (const auto& piece : px::utf8::split(otherWord, ",")) {
    std::string word = GetRealCharacters(piece);
    if (std::find(otherAnswer_finded.begin(), otherAnswer_finded.end(), word) != otherAnswer_finded.end()) continue;
    otherAnswer.push_back(std::move(word));
    ++count;
  }
  return count;
}

std::optional<int> ParseInt(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

std::vector<WordPlace> GridWordPlaces(const StrGrid& answer) {
  std::vector<WordPlace> places;
  const int rows = static_cast<int>(answer.size());
  int cols = 0;
  for (const auto& row : answer) cols = std::max(cols, static_cast<int>(row.size()));

  for (int c = 0; c < cols; ++c) {
    WordPlace place{{}, {}, true, {}};
    for (int r = 0; r < rows && !cellAt(answer, r, c).empty(); ++r) {
      place.word += cellAt(answer, r, c);
      place.cells.emplace_back(r, c);
    }
    if (place.cells.size() < 2) continue;
    for (int r = 0; r < rows; ++r) {
      if (!cellAt(answer, r, c).empty()) place.reveal.emplace_back(r, c);
    }
    places.push_back(std::move(place));
  }

  for (int r = 0; r < rows; ++r) {
    WordPlace piece{{}, {}, false, {}};
    auto flush = [&] {
      if (piece.cells.size() >= 2) {
        piece.reveal = piece.cells;
        places.push_back(piece);
      }
      piece = WordPlace{{}, {}, false, {}};
    };
    for (int c = cols - 1; c >= 0; --c) {
      const std::string& cell = cellAt(answer, r, c);
      if (cell.empty()) {
        flush();
      } else {
        piece.word += cell;
        piece.cells.emplace_back(r, c);
      }
    }
    flush();
  }
  return places;
}

}  // namespace pellix
