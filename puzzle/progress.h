#pragma once
// The offline progress kept in the settings store: the level to play next ("PriviuseLevel"),
// the furthest level reached ("MaxLevel") and the grid words found in the level last played
// ("PriviuseLevelFinded" with "PriviuseLevelFindedID"). Every read and write of those keys is here.
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace pellix::progress {

// "PriviuseLevel" as stored (0 when absent; may be anything a settings file holds).
int storedLevel(px::Settings& settings);
// The level a game screen opens: the stored level, or 1 below 2.
int levelToPlay(px::Settings& settings);
// "MaxLevel" as stored.
int maxLevel(px::Settings& settings);
// The level map's choice of the level to play next.
void chooseLevel(px::Settings& settings, int level);
// Advances both numbers after a won level (a replay moves only the level to play).
void advanceAfterWin(px::Settings& settings, int lastLevel);
// Progress brought from another device: the furthest level rises to `level` (never falls), and the level to
// play next with it, so the player goes on where they were.
void reachFrom(px::Settings& settings, int level);

// The saved grid words of `levelID`, split at "|" (white-space pieces included); nothing when
// the save belongs to another level.
std::optional<std::vector<std::string>> savedWords(px::Settings& settings, int levelID);
// Replaces the save with `words` of `levelID`: the save holds one level only.
void saveWords(px::Settings& settings, int levelID, const std::vector<std::string>& words);
// A won level keeps no saved words.
void clearSavedWords(px::Settings& settings);

}  // namespace pellix::progress
