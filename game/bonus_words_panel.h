#pragma once
// The bonus words of the level in play: a button on the game screen with how many were found, and
// a panel that lists them in the order found with how many are still to find. Offline the found
// ones come back with the level's saved list; in a match they are the match's own.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/widgets.h"
#include "puzzle/level.h"

namespace pellix {

class GameManager;
class ScrollList;

inline constexpr const char* kBonusWordsTitle = "کلمه‌های اضافه";
inline constexpr const char* kBonusWordsNone = "هنوز کلمهٔ اضافه‌ای پیدا نکردی!";
inline constexpr const char* kBonusWordsMore = "فهرست را بکش تا بقیه را ببینی";
inline constexpr const char* kBonusWordsAllFound = "همه را پیدا کردی، آفرین!";
inline constexpr const char* kBonusWordsNoneInLevel = "این مرحله کلمهٔ اضافه ندارد";
// Around the number of bonus words still to find.
inline constexpr const char* kBonusWordsLeftBefore = "هنوز ";
inline constexpr const char* kBonusWordsLeftAfter = " کلمهٔ اضافه مانده";

struct BonusWords {
  std::vector<std::string> found;  // in the order found, each once
  int toFind = 0;
};
// What the level holds: a saved list brings empty pieces with it, which are no words.
BonusWords bonusWords(const LevelState& level);
// The panel's line about the words still to find; a level that has none at all says so instead.
std::string bonusWordsLeftLine(const BonusWords& words);

class BonusWordsPanel : public px::Component {
 public:
  static px::Registration<BonusWordsPanel> Instance;
  static constexpr double kCloseSeconds = 1.0;
  static constexpr int kColumns = 3;
  static constexpr float kRowPitch = 0.66f;

  px::Ref<GameManager> game;
  px::ObjRef button;
  px::Ref<px::Text> countText;
  px::ObjRef panel;
  px::Ref<px::Animator> animator;
  px::Ref<ScrollList> list;
  px::Ref<px::Text> leftText;
  px::Ref<px::Text> emptyText;
  px::Ref<px::Text> moreText;

  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

  void BonusWords_click();
  void CloseBonusWords_click();
  void HideBonusWords();
  // Shown, also while it is going down: the wheel waits for it.
  bool isOpen() const;
  // The count the button shows.
  int shownCount() const { return shown_; }

 private:
  void refresh(bool rebuildList);
  void fillList(const BonusWords& words);
  int shown_ = -1;
  std::size_t seenFound_ = 0, seenLeft_ = 0;
};

// Adds the button on `anchor` and fills the layout's empty panel (`panelRoot` with its card and
// animator) for `game`. Letters take no finger while the panel is open: `accepting` is wrapped.
BonusWordsPanel& addBonusWords(px::Engine& engine, GameManager& game, px::GameObject& anchor,
                               px::GameObject& panelRoot, px::GameObject& card, px::Animator& animator,
                               std::function<bool()>& accepting);

}  // namespace pellix
