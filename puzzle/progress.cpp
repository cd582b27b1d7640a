#include "puzzle/progress.h"

#include "platform/engine.h"
#include "platform/utf8.h"
#include "puzzle/rules.h"

namespace pellix::progress {
namespace {

px::Settings& settings() { return px::engine().settings(); }

}  // namespace

int storedLevel() { return settings().getInt("PriviuseLevel", 0); }

int levelToPlay() { return std::max(1, storedLevel()); }

int maxLevel() { return settings().getInt("MaxLevel", 0); }

void chooseLevel(int level) { settings().setInt("PriviuseLevel", level); }

void advanceAfterWin(int lastLevel) {
  const LevelNumbers before{storedLevel(), maxLevel()};
  const LevelNumbers after = levelNumbersAfterWin(before, lastLevel);
  if (after.priviuseLevel != before.priviuseLevel) settings().setInt("PriviuseLevel", after.priviuseLevel);
  if (after.maxLevel != before.maxLevel) settings().setInt("MaxLevel", after.maxLevel);
}

std::optional<std::vector<std::string>> savedWords(int levelID) {
  if (levelID != settings().getInt("PriviuseLevelFindedID", 0)) return std::nullopt;
  return px::utf8::split(settings().getString("PriviuseLevelFinded", ""), "|");
}

void saveWords(int levelID, const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += w + "|";
  settings().setString("PriviuseLevelFinded", text);
  settings().setInt("PriviuseLevelFindedID", levelID);
}

void clearSavedWords() {
  settings().setString("PriviuseLevelFinded", "");
  settings().setInt("PriviuseLevelFindedID", 0);
}

}  // namespace pellix::progress
