#pragma once
// The automation driver: runs the real game loop from a script of commands, reaching the game only
// through pointer and key input and through named dumps that the game registers.
#include <functional>
#include <iosfwd>
#include <map>
#include <string>

#include "platform/engine.h"
#include "platform/random.h"

namespace px {

class Driver {
 public:
  using Dump = std::function<std::string(Engine&)>;
  // A dump prints one line (normally one JSON value). The game registers "board" and "level";
  // the driver itself answers "settings", "scene", "sounds", and, in screen pixels of the view,
  // "letters" (the wheel's buttons as "trace" numbers them: [[x,y],...]) and "buttons" (every
  // pressable button as "click" counts them: [{"handler":h,"at":[x,y]},...]).
  static void registerDump(const std::string& name, Dump fn);
  // A text as a JSON string literal, for dumps.
  static std::string jsonString(const std::string& s);

  // frame(dt) runs one frame of the app (the engine step plus whatever the platform adds: window
  // events, drawing, pacing to the wall clock).
  Driver(Engine& engine, std::ostream& out, std::function<void(double)> frame);

  // Runs commands until the end of the input or a failing command. Returns the process exit code.
  int run(std::istream& in, bool interactive);
  // One command; false with a message in error() when it cannot be carried out.
  bool command(const std::string& line);
  const std::string& error() const { return error_; }

  static constexpr double kFrame = 1.0 / 60.0;

  // Frame lengths drawn uniformly from [minFrame, maxFrame] by a generator of its own seed, as a
  // loaded machine delivers them; setEvenPacing() goes back to kFrame. False when the range is
  // not one the engine steps through as it stands (above Engine::maxFrameDuration).
  bool setUnevenPacing(std::uint64_t seed, double minFrame, double maxFrame);
  void setEvenPacing() { uneven_ = false; }

 private:
  double nextFrame();
  void frames(int n);
  // Frames until exactly `seconds` of game time have passed (the last one shortened).
  void advance(double seconds);
  void pointerTo(Vec2 screen, bool held, int steps);
  bool clickHandler(const std::string& handler, int index);
  bool trace(const std::vector<int>& letters);
  bool dump(const std::string& what);

  Engine& engine_;
  std::ostream& out_;
  std::function<void(double)> frame_;
  std::string error_;
  Vec2 pointer_{};
  bool uneven_ = false;
  double minFrame_ = kFrame, maxFrame_ = kFrame;
  Random pace_{0};
};

// Runs the commands of a script file, or of standard input for "-", and returns the exit code.
int runScript(Driver& driver, const std::string& script);

}  // namespace px
