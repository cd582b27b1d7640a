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

// The block list (word -> kind) and the core vocabulary of the files blocked.txt and core.txt.
struct ContentLists {
  std::unordered_map<std::string, std::string> blocked;
  std::unordered_set<std::string> core;
};
inline bool LoadContentLists(const std::string& blockedFile, const std::string& coreFile, ContentLists& out,
                             std::string& error) {
  std::vector<std::pair<std::string, std::string>> blocked, core;
  if (!LoadWordFile(blockedFile, blocked, error) || !LoadWordFile(coreFile, core, error)) return false;
  out.blocked.insert(blocked.begin(), blocked.end());
  for (const auto& entry : core) out.core.insert(entry.first);
  return true;
}

}  // namespace pellix::levels
