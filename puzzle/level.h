#pragma once
// One level as the player plays it: the grids and the word lists, as one plain value. The rules
// over it (rules.h) change it and say what happened; the game screen shows that.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "puzzle/level_codec.h"

namespace pellix {

struct LevelState : LevelGrids {
  std::vector<std::string> words_finded;        // grid words found, in the order found
  std::vector<std::string> otherAnswer;         // bonus words not yet found
  std::vector<std::string> otherAnswer_finded;  // bonus words found
  std::string btnsText;                         // the wheel letters, one per button
  std::int32_t levelHardnes = 0;                // the wheel layout number
};

// What a level can hold: the board and the wheel are laid out for no more. A record beyond
// them, offline or online, is refused where it is decoded.
inline constexpr int kMaxGridSide = 9;
inline constexpr std::size_t kMaxWheelLetters = 8;

// Decodes a record into a fresh level in the game's order: size, grids, bonus words, wheel
// letters, wheel layout. On a field that does not decode, a grid without a letter cell, or a
// grid or a wheel beyond the limits above, it stops there, keeping what was already filled, and returns why; "" when the
// whole record decoded.
std::string decodeLevel(const LevelRecord& record, LevelState& level);

}  // namespace pellix
