#pragma once
// The first-time guide: on level 1 of a fresh installation a hand traces the level's first grid
// word on the wheel, over and over, with one line of text, until the player finds a word. Once a
// word has been found it never shows again (its own stored key).
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/routine.h"
#include "platform/widgets.h"

namespace pellix {

class GameManager;

class FirstWordGuide : public px::Component {
 public:
  static constexpr const char* kDoneKey = "FirstWordGuideDone";
  static constexpr const char* kLine = "حروف را به هم وصل کن تا کلمه بسازی";
  // After the letters have flown onto the wheel.
  static constexpr double kStartDelay = 2.2;
  static constexpr double kStepSeconds = 0.55;
  static constexpr double kRestSeconds = 0.8;

  px::Ref<GameManager> game;
  px::ObjRef btns;                // the wheel's letter buttons
  px::ObjRef hand;                // its picture's fingertip at the top centre
  px::Ref<px::Text> line;
  px::Ref<px::Text> wordText;     // the traced word: the guide steps aside while it shows

  void start() override;
  void update(float dt) override;

  // A word was found: the guide goes and never comes back.
  void wordFound();
  bool running() const { return running_; }

  // The buttons (indices into the wheel's letters, each used once) that spell word in order;
  // empty when the wheel cannot spell it.
  static std::vector<int> buttonsFor(const std::vector<std::string>& wheel, const std::string& word);
  // Whether a level start should show the guide.
  static bool due(int levelID, bool online, int maxLevel, bool wordsRestored, bool done);

 private:
  px::Routine Run();
  px::Vec3 fingertipAt(int button) const;
  void stop();
  bool running_ = false;
};

}  // namespace pellix
