#pragma once
// The content rules of the shipped levels as validator options: the ramp of curve.h, the block
// list, the core vocabulary and a rising difficulty. The generator checks what it wrote with them
// and the tests check the shipped file with them.
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/levelgen/curve.h"
#include "tools/levelgen/difficulty.h"
#include "tools/levelgen/validator.h"

namespace pellix::levels {

inline Options ContentOptions(const std::unordered_map<std::string, std::string>& blocked,
                              const std::unordered_set<std::string>& core, const std::vector<std::string>& wordOrder) {
  Options o;
  for (const Band& b : Bands()) o.ramp.push_back({b.letters, b.first});
  o.minWords = kMinGridWords;
  o.checkVariety = true;
  o.blocked = &blocked;
  o.core = &core;
  o.coreUntil = kCoreUntil;
  o.wordOrder = &wordOrder;
  o.difficultyDip = kDifficultyDip;
  o.seasonLength = static_cast<int>(kSeasonLength);
  return o;
}

}  // namespace pellix::levels
