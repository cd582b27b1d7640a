#pragma once
// The offline progress kept in the settings store: the level to play next ("PriviuseLevel"),
// the furthest level reached ("MaxLevel") and the grid words found in the level last played
// ("PriviuseLevelFinded" with "PriviuseLevelFindedID"). Every read and write of those keys is here.
#include <optional>
#include <string>
#include <vector>

namespace pellix::progress {

// "PriviuseLevel" as stored (0 when absent; may be anything a settings file holds).
int storedLevel();
// The level a game screen opens: the stored level, or 1 below 2.
int levelToPlay();
// "MaxLevel" as stored.
int maxLevel();
// The level map's choice of the level to play next.
void chooseLevel(int level);
// Advances both numbers after a won level (a replay moves only the level to play).
void advanceAfterWin(int lastLevel);

// The saved grid words of `levelID`, split at "|" (white-space pieces included); nothing when
// the save belongs to another level.
std::optional<std::vector<std::string>> savedWords(int levelID);
// Replaces the save with `words` of `levelID`: the save holds one level only.
void saveWords(int levelID, const std::vector<std::string>& words);
// A won level keeps no saved words.
void clearSavedWords();

}  // namespace pellix::progress
