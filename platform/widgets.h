#pragma once
// Interface widgets and scene components the game is built from. In headless runs they are
// plain data; the renderer draws them from the same data.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace px {

enum class Align : std::uint8_t { Left, Center, Right };

class Image : public Component {
 public:
  std::string picture;   // name of a picture in the asset set; "" draws a plain rectangle
  Color color{1, 1, 1, 1};
  int sortingOrder = 0;
  bool raycastTarget = false;
  bool preserveAspect = false;
  // A rounded plain rectangle, when no picture is given: radius as a share of the shorter side.
  float cornerRadius = 0;
};

class Text : public Component {
 public:
  std::string text;
  Color color = Color::bytes(43, 43, 43);
  float fontSize = 30;    // 100 units make one world unit of line height on an unscaled object
  Align align = Align::Center;
  bool bold = false;
  int sortingOrder = 0;
  bool raycastTarget = false;
  // Wraps lines at the object's width when set.
  bool wrap = false;
  // A line wider than the object is drawn smaller, to its width, when set (and not wrapped).
  bool fit = false;
};

class Button : public Component {
 public:
  bool interactable = true;        // the pressable flag
  std::string handler;             // the name the layout binds, e.g. "Offline_click"
  std::function<void()> onClick;
  // The screen's way back (or a panel's close): what Escape presses.
  bool isBack = false;
  void bind(std::string name, std::function<void()> fn) {
    handler = std::move(name);
    onClick = std::move(fn);
  }
};

class ProgressBar : public Component {
 public:
  float minValue = 0, maxValue = 1;
  float value = 0;
  Color fill = Color::bytes(255, 183, 0);
  Color back = Color::bytes(60, 60, 60);
  int sortingOrder = 0;
  float normalised() const { return maxValue > minValue ? (value - minValue) / (maxValue - minValue) : 0.f; }
};

class TextInput : public Component {
 public:
  std::string text;
  std::string placeholder;
  std::string changeHandler;       // the name the layout binds for text changes
  std::function<void()> onChange;
  // What Enter does while the field has the keyboard (the chat's send); unset leaves Enter alone.
  std::function<void()> onSubmit;
  std::size_t maxUnits = 40;       // UTF-16 units
  float fontSize = 30;
  Color color = Color::bytes(43, 43, 43);
  // Lighter than typed text, still readable on the field's white (4.5:1).
  Color placeholderColor = Color::bytes(43, 43, 43, 180);
  int sortingOrder = 0;
  bool focused = false;
  void bindChange(std::string name, std::function<void()> fn) {
    changeHandler = std::move(name);
    onChange = std::move(fn);
  }
  // Sets the text as typing does: clipped to maxUnits, change event when it differs.
  void type(const std::string& utf8);
  void backspace();
  void setText(std::string t, bool notify);
};

// A line through settable points (world x, y; depth ignored).
class Polyline : public Component {
 public:
  float width = 0.08f;
  Color color = Color::bytes(255, 255, 255, 220);
  int sortingOrder = 0;
  int positionCount() const { return static_cast<int>(points_.size()); }
  void setPositionCount(int n) { points_.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }
  void setPosition(int i, Vec3 p) {
    if (i >= 0 && static_cast<std::size_t>(i) < points_.size()) points_[static_cast<std::size_t>(i)] = p;
  }
  Vec3 getPosition(int i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < points_.size()) ? points_[static_cast<std::size_t>(i)] : Vec3{};
  }
  const std::vector<Vec3>& points() const { return points_; }

 private:
  std::vector<Vec3> points_;
};

// A 2D trigger area: begin-contact between two areas is reported to both objects.
class TriggerArea : public Component {
 public:
  enum class Shape : std::uint8_t { Circle, Box };
  Shape shape = Shape::Circle;
  float radius = 0.5f;            // local units, times the object's scale
  Vec2 box{1, 1};
  void awake() override;
  void onDestroy() override;
};

// Named boolean flags and triggers; the layout binds what they do.
class Animator : public Component {
 public:
  void setBool(const std::string& name, bool v);
  bool getBool(const std::string& name) const;
  void setTrigger(const std::string& name);
  // Reactions, set by the screen's layout.
  void onBool(const std::string& name, std::function<void(bool)> fn) { boolReactions_[name] = std::move(fn); }
  void onTrigger(const std::string& name, std::function<void()> fn) { triggerReactions_[name] = std::move(fn); }
  const std::vector<std::string>& firedTriggers() const { return fired_; }

 private:
  std::map<std::string, bool> flags_;
  std::map<std::string, std::function<void(bool)>> boolReactions_;
  std::map<std::string, std::function<void()>> triggerReactions_;
  std::vector<std::string> fired_;
};

// An area that receives the pointer's drags: press position and current position, in screen pixels.
class DragArea : public Component {
 public:
  std::function<void(Vec2 press, Vec2 current)> onBeginDrag;
  std::function<void(Vec2 press, Vec2 current)> onDrag;
  std::function<void(Vec2 press, Vec2 current)> onEndDrag;
};

// A sound player on an object (the wheel's spinning sound).
class SoundSource : public Component {
 public:
  std::string clip;
  bool loop = false;
  void play();
  void stop();
  bool playing() const { return playing_; }
  void onDestroy() override { stop(); }

 private:
  bool playing_ = false;
  int channel_ = 0;
};

}  // namespace px
