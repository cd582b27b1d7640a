#pragma once
// How hard a level is, from things a level shows: how common its grid words are, how long, how many
// the wheel hides, how many letters the wheel has and how often the words cross (a crossing gives
// away a letter of the next word). The generator orders levels by it and the tests recompute it
// from the shipped file, so both must read words the same way.
#include <string>
#include <unordered_map>
#include <vector>

#include "puzzle/level_codec.h"

namespace pellix::levels {

// Within a season no level is easier than the hardest before it by more than this: a level may
// trade places with a close neighbour so that neighbours differ.
inline constexpr double kDifficultyDip = 1.0;

// A word's commonness in [0, 1] from its 1-based position in the word table (most common first):
// the first word is 1, the last close to 0; a word outside the table is 0.
double Commonness(std::size_t position, std::size_t tableSize);

struct WordCost {
  int letters = 0;
  double commonness = 0;
};
double DifficultyScore(const std::vector<WordCost>& words, int wheelLetters, int crossings);

// Positions of the word table's words (1-based), for Commonness.
using WordPositions = std::unordered_map<std::string, std::size_t>;
WordPositions PositionsOf(const std::vector<std::string>& wordTable);

// The score of a decoded grid: its word places, their commonness and the cells two words share.
double GridDifficulty(const StrGrid& answer, int wheelLetters, const WordPositions& positions);

}  // namespace pellix::levels
