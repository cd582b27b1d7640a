#pragma once
// The keyboard in the menus: Tab and Shift+Tab move a focus ring over the screen's pressable
// buttons in reading order (rows from the top, each row right to left), Enter or Space presses
// the focused one, Escape presses the screen's way back. Every screen carries one.
//
// A focused text field and the screen's own components see the keys first: what one of them
// takes (the chat field's Enter; the game screen's typed word takes Enter, Escape and Backspace
// while a word is typed) is not acted on here, because the keys left over are handled at the end
// of the frame.
#include <vector>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class KeyboardNav : public px::Component {
 public:
  static px::Registration<KeyboardNav> Instance;

  // Drawing order of the ring: above every panel, under the fade overlay.
  static constexpr int kRingOrder = 9000;
  // Space between a button's edge and the ring, world units.
  static constexpr float kRingGap = 0.07f;

  px::ObjRef ring;   // its two children carry the dark outer and the light inner line
  // Where the first Tab of the screen lands, when it can take the focus (else the first button in
  // reading order): the button the screen is mostly for.
  px::ObjRef firstFocus;

  void awake() override;
  void start() override;
  void onDestroy() override;
  void update(float dt) override;

  // The buttons Tab visits now, in order: active, pressable, inside the view and not covered by
  // anything that takes the pointer (an open modal panel leaves only its own buttons).
  static std::vector<px::GameObject*> focusOrder(px::Engine& engine);
  // The back buttons (Button::isBack) that can be pressed now, the one drawn on top last.
  static std::vector<px::GameObject*> backButtons(px::Engine& engine);

  px::GameObject* focused() const { return focused_.get(); }
  bool ringShown() const;
  void moveFocus(bool backwards);
  void clearFocus();
  // Puts the ring away; the focus stays, so the next Tab goes on from it.
  void hideRing();
  // Presses the focused button; false when none is focused.
  bool pressFocused();
  // Presses the top back button; false when the screen has none to press.
  bool pressBack();

 private:
  px::Routine leftoverKeys();
  void placeRing();

  px::ObjRef focused_;
  bool ringWanted_ = false;
};

// Adds the keyboard focus with its (hidden) ring to the current screen.
KeyboardNav& addKeyboardNav(px::Engine& engine);

// Presses a button as a click would: only when it is active, enabled, pressable and bound.
bool pressButton(px::GameObject& g);

}  // namespace pellix
