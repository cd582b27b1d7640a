#pragma once
// What the game screen's view offers a match played on it. The match keeps its level in the
// session (GameSession) and changes the screen only through these, never through the view's
// panels, templates or texts, so that the view can change its layout without the match knowing.
#include <string>

namespace pellix {

class MatchView {
 public:
  // Starts the screen's level of that kind ("Offline", "TwoPlayer").
  virtual void MakeLevel(const std::string& type) = 0;
  // The board and the wheel of the session's level, drawn afresh.
  virtual void DrawLevel() = 0;
  // The header's caption above the board ("" for none).
  virtual void ShowLevelCaption(const std::string& caption) = 0;
  // The label that says the game server is not answering yet.
  virtual void ShowSearching(bool shown) = 0;
  // The win panel up with `coins` as its amount; its next-level control waits, hidden, for
  // ShowNextLevelControl.
  virtual void ShowWinPanel(int coins) = 0;
  // One coin of `value` flying from the win panel into the counter after `delay` seconds.
  virtual void FlyWinCoin(double delay, int value) = 0;
  virtual void ShowNextLevelControl() = 0;
  // The lose panel, brought up as the offline screen brings up its own.
  virtual void ShowLosePanel() = 0;
  // The win and lose panels on their way down (a rematch is being answered).
  virtual void LowerResultPanels() = 0;
  // While set, the controls leave the win panel's payout alone.
  virtual void SetPayoutShowing(bool showing) = 0;
  // Coins that the wallet takes now; the counter counts them as their flights land.
  virtual void PayIn(int coinValue) = 0;

 protected:
  ~MatchView() = default;
};

}  // namespace pellix
