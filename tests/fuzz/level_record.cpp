// fuzz-libs: pellix_puzzle_codec
// fuzz-parts: platform puzzle
// A level record as a database row or a game record brings it (the seven fields, one a line):
// its decoding, the word places, and the rules played over it until the board is full.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "platform/random.h"
#include "platform/utf8.h"
#include "puzzle/level.h"
#include "puzzle/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix;
  static const bool quiet = (px::log::setStderr(false), true);   // the decoder's "others:" lines
  (void)quiet;
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> f;
  std::size_t start = 0;
  while (f.size() < 7) {
    const std::size_t nl = in.find('\n', start);
    f.push_back(in.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  f.resize(7);
  LevelState level;
  const std::string why = decodeLevel({f[0], f[1], f[2], f[3], f[4], f[5], f[6]}, level);
  (void)GetRealCharacters(in);
  if (!why.empty()) return 0;
  if (level.rows > kMaxGridSide || level.cols > kMaxGridSide) __builtin_trap();
  if (px::utf8::units(level.btnsText) > kMaxWheelLetters) __builtin_trap();

  // Every word place, traced, finds something or was found before; nothing reveals a cell twice
  // as new, and hints then fill whatever is left.
  const std::vector<WordPlace> places = GridWordPlaces(level.answer);
  for (const WordPlace& place : places) {
    const WordOutcome out = judgeWord(level, place.word);
    if (out.result != kNewGridWord && out.result != kNothing && out.result != kNewBonusWord &&
        out.result != kBonusFoundBefore) {
      __builtin_trap();
    }
    for (const Cell& c : out.revealed) {
      if (level.myAnswer[c.first][c.second] != level.answer[c.first][c.second]) __builtin_trap();
    }
  }
  (void)judgeWord(level, f[4]);
  px::Random random(size);
  for (std::size_t guard = 0; !isComplete(level) && guard < 100; ++guard) {
    if (!revealHint(level, random)) __builtin_trap();
  }
  if (!isComplete(level) || revealHint(level, random)) __builtin_trap();
  return 0;
}
