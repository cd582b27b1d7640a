#include "puzzle/progress.h"

#include "platform/settings.h"
#include "platform/utf8.h"
#include "puzzle/rules.h"

namespace pellix::progress {

int storedLevel(px::Settings& settings) { return settings.getInt("PriviuseLevel", 0); }

int levelToPlay(px::Settings& settings) { return std::max(1, storedLevel(settings)); }

int maxLevel(px::Settings& settings) { return settings.getInt("MaxLevel", 0); }

void chooseLevel(px::Settings& settings, int level) { settings.setInt("PriviuseLevel", level); }

void advanceAfterWin(px::Settings& settings, int lastLevel) {
  const LevelNumbers before{storedLevel(settings), maxLevel(settings)};
  const LevelNumbers after = levelNumbersAfterWin(before, lastLevel);
  if (after.priviuseLevel != before.priviuseLevel) settings.setInt("PriviuseLevel", after.priviuseLevel);
  if (after.maxLevel != before.maxLevel) settings.setInt("MaxLevel", after.maxLevel);
}

void reachFrom(px::Settings& settings, int level) {
  if (level <= maxLevel(settings)) return;
  settings.setInt("MaxLevel", level);
  if (storedLevel(settings) < level) settings.setInt("PriviuseLevel", level);
}

std::optional<std::vector<std::string>> savedWords(px::Settings& settings, int levelID) {
  if (levelID != settings.getInt("PriviuseLevelFindedID", 0)) return std::nullopt;
  return px::utf8::split(settings.getString("PriviuseLevelFinded", ""), "|");
}

void saveWords(px::Settings& settings, int levelID, const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += w + "|";
  settings.setString("PriviuseLevelFinded", text);
  settings.setInt("PriviuseLevelFindedID", levelID);
}

void clearSavedWords(px::Settings& settings) {
  settings.setString("PriviuseLevelFinded", "");
  settings.setInt("PriviuseLevelFindedID", 0);
}

}  // namespace pellix::progress
