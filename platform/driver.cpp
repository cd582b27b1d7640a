#include "platform/driver.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/log.h"
#include "platform/signals.h"
#include "platform/widgets.h"

namespace px {
namespace {

std::map<std::string, Driver::Dump>& dumps() {
  static std::map<std::string, Driver::Dump> d;
  return d;
}

// The wheel's letter buttons, in the order "trace" numbers them.
std::vector<GameObject*> letterButtons(Engine& engine) {
  std::vector<GameObject*> buttons;
  for (GameObject* r : engine.roots()) {
    r->forEachActive([&](GameObject& g) {
      if ((g.tag == "Character" || g.tag == "CharacterClicked") && g.name.find("BTN") != std::string::npos)
        buttons.push_back(&g);
    });
  }
  return buttons;
}

// Active, pressable buttons (and text inputs by their change handler), in the order "click" counts
// them; only those bound to `handler` unless it is empty.
std::vector<std::pair<GameObject*, std::string>> pressables(Engine& engine, const std::string& handler) {
  std::vector<std::pair<GameObject*, std::string>> found;
  for (GameObject* r : engine.roots()) {
    r->forEachActive([&](GameObject& g) {
      auto* b = g.getComponent<Button>();
      if (b && b->enabled && b->interactable && (handler.empty() || b->handler == handler))
        found.emplace_back(&g, b->handler);
      else if (auto* t = g.getComponent<TextInput>(); t && t->enabled && (handler.empty() || t->changeHandler == handler))
        found.emplace_back(&g, t->changeHandler);
    });
  }
  return found;
}

std::string point(Vec2 p) {
  std::ostringstream o;
  o << "[" << std::lround(p.x * 10) / 10.0 << "," << std::lround(p.y * 10) / 10.0 << "]";
  return o.str();
}


}  // namespace

std::string Driver::jsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void Driver::registerDump(const std::string& name, Dump fn) { dumps()[name] = std::move(fn); }

Driver::Driver(Engine& engine, std::ostream& out, std::function<void(double)> frame)
    : engine_(engine), out_(out), frame_(std::move(frame)) {}

int Driver::run(std::istream& in, bool interactive) {
  std::string line;
  int lineNo = 0;
  while (!signals::stopRequested() && std::getline(in, line)) {
    ++lineNo;
    if (!command(line)) {
      log::line("script line " + std::to_string(lineNo) + ": " + error_);
      std::cerr << "error: line " << lineNo << ": " << error_ << std::endl;
      return 1;
    }
    if (interactive) out_.flush();
  }
  out_.flush();
  return 0;
}

bool Driver::setUnevenPacing(std::uint64_t seed, double minFrame, double maxFrame) {
  if (!(minFrame > 0) || maxFrame < minFrame || maxFrame > engine_.maxFrameDuration) return false;
  pace_.setSeed(seed);
  minFrame_ = minFrame;
  maxFrame_ = maxFrame;
  uneven_ = true;
  return true;
}

double Driver::nextFrame() {
  if (!uneven_) return kFrame;
  return minFrame_ + (maxFrame_ - minFrame_) * static_cast<double>(pace_.value01());
}

void Driver::frames(int n) {
  for (int i = 0; i < n && !signals::stopRequested(); ++i) frame_(nextFrame());
}

void Driver::advance(double seconds) {
  if (!uneven_) {
    frames(static_cast<int>(std::llround(seconds / kFrame)));
    return;
  }
  double done = 0;
  while (seconds - done > 1e-9 && !signals::stopRequested()) {
    const double dt = std::min(nextFrame(), seconds - done);
    frame_(dt);
    done += dt;
  }
}

void Driver::pointerTo(Vec2 screen, bool held, int steps) {
  const Vec2 from = pointer_;
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    engine_.input().setPointer(from + (screen - from) * t, held);
    frames(1);
  }
  pointer_ = screen;
}

bool Driver::clickHandler(const std::string& handler, int index) {
  const auto found = pressables(engine_, handler);
  if (handler.empty() || index < 0 || static_cast<std::size_t>(index) >= found.size()) {
    error_ = "no active pressable button bound to " + handler + " at index " + std::to_string(index) +
             " (found " + std::to_string(found.size()) + ")";
    return false;
  }
  Vec2 centre, size;
  engine_.screenRect(*found[static_cast<std::size_t>(index)].first, centre, size);
  pointerTo(centre, false, 1);
  pointerTo(centre, true, 1);
  pointerTo(centre, false, 1);
  return true;
}

bool Driver::trace(const std::vector<int>& letters) {
  const std::vector<GameObject*> buttons = letterButtons(engine_);
  std::vector<Vec2> points;
  for (int i : letters) {
    if (i < 0 || static_cast<std::size_t>(i) >= buttons.size()) {
      error_ = "no letter button " + std::to_string(i) + " (the wheel has " + std::to_string(buttons.size()) + ")";
      return false;
    }
    const Vec3 p = buttons[static_cast<std::size_t>(i)]->position();
    points.push_back(engine_.camera().worldToScreen({p.x, p.y}));
  }
  if (points.empty()) {
    error_ = "trace needs at least one letter";
    return false;
  }
  pointerTo(points[0], false, 1);
  pointerTo(points[0], true, 2);
  for (std::size_t k = 1; k < points.size(); ++k) pointerTo(points[k], true, 6);
  pointerTo(points.back(), true, 2);
  pointerTo(points.back(), false, 1);
  return true;
}

bool Driver::dump(const std::string& what) {
  if (what == "settings") {
    out_ << engine_.settings().dumpJson() << "\n";
  } else if (what == "scene") {
    out_ << jsonString(engine_.sceneName()) << "\n";
  } else if (what == "sounds") {
    auto* rec = dynamic_cast<RecordingAudio*>(&engine_.audio());
    std::string s = "[";
    if (rec) {
      for (std::size_t i = 0; i < rec->effects.size(); ++i) {
        if (i) s += ',';
        s += jsonString(rec->effects[i]);
      }
    }
    out_ << s << "]\n";
  } else if (what == "letters") {
    std::string s = "[";
    for (GameObject* b : letterButtons(engine_)) {
      const Vec3 p = b->position();
      if (s.size() > 1) s += ',';
      s += point(engine_.camera().worldToScreen({p.x, p.y}));
    }
    out_ << s << "]\n";
  } else if (what == "buttons") {
    std::string s = "[";
    for (const auto& [g, handler] : pressables(engine_, "")) {
      Vec2 centre, size;
      engine_.screenRect(*g, centre, size);
      if (s.size() > 1) s += ',';
      s += "{\"handler\":" + jsonString(handler) + ",\"at\":" + point(centre) + "}";
    }
    out_ << s << "]\n";
  } else if (what == "texts") {
    // What a player reads: texts that are drawn (shown, not shrunk to nothing, not clear), in
    // drawing order, with their boxes in screen pixels.
    std::vector<GameObject*> drawn;
    engine_.drawList(drawn);
    std::string s = "[";
    for (GameObject* g : drawn) {
      auto* t = g->getComponent<Text>();
      if (!t || !t->enabled || t->text.empty() || t->color.a <= 0.01f) continue;
      Vec2 centre, size;
      if (!engine_.screenRect(*g, centre, size)) continue;
      if (s.size() > 1) s += ',';
      s += "{\"text\":" + jsonString(t->text) + ",\"at\":" + point(centre) + ",\"box\":" + point(size) +
           ",\"name\":" + jsonString(g->name) + "}";
    }
    out_ << s << "]\n";
  } else if (auto it = dumps().find(what); it != dumps().end()) {
    out_ << it->second(engine_) << "\n";
  } else {
    error_ = "unknown dump: " + what;
    return false;
  }
  return true;
}

bool Driver::command(const std::string& raw) {
  std::string line = raw;
  if (const auto hash = line.find('#'); hash != std::string::npos && line.rfind("type ", 0) != 0) line.resize(hash);
  std::istringstream in(line);
  std::string verb;
  if (!(in >> verb)) return true;
  if (verb == "wait") {
    double s = 0;
    if (!(in >> s) || s < 0) {
      error_ = "wait needs a number of seconds";
      return false;
    }
    advance(s);
    return true;
  }
  if (verb == "pace") {
    std::string first;
    if (!(in >> first) || first == "even") {
      setEvenPacing();
      return true;
    }
    std::uint64_t seed = 0;
    double lo = 0, hi = 0;
    std::istringstream seedIn(first);
    if (!(seedIn >> seed) || !(in >> lo >> hi) || !setUnevenPacing(seed, lo, hi)) {
      error_ = "pace needs SEED MIN MAX (seconds a frame, 0 < MIN <= MAX <= " +
               std::to_string(engine_.maxFrameDuration) + ") or even";
      return false;
    }
    return true;
  }
  if (verb == "click") {
    std::string handler;
    int index = 0;
    if (!(in >> handler)) {
      error_ = "click needs a handler name";
      return false;
    }
    in >> index;
    return clickHandler(handler, index);
  }
  if (verb == "trace") {
    std::vector<int> letters;
    int i;
    while (in >> i) letters.push_back(i);
    return trace(letters);
  }
  if (verb == "drag") {
    float x1, y1, x2, y2;
    if (!(in >> x1 >> y1 >> x2 >> y2)) {
      error_ = "drag needs X1 Y1 X2 Y2";
      return false;
    }
    pointerTo({x1, y1}, false, 1);
    pointerTo({x1, y1}, true, 1);
    pointerTo({x2, y2}, true, 10);
    pointerTo({x2, y2}, false, 1);
    return true;
  }
  if (verb == "type") {
    const auto at = raw.find("type ");
    engine_.input().typeText(raw.substr(at + 5));
    frames(1);
    return true;
  }
  if (verb == "key") {
    std::string k;
    in >> k;
    static const std::map<std::string, std::pair<Key, bool>> keys = {
        {"backspace", {Key::Backspace, false}}, {"enter", {Key::Enter, false}}, {"escape", {Key::Escape, false}},
        {"tab", {Key::Tab, false}},             {"shift+tab", {Key::Tab, true}}, {"space", {Key::Space, false}}};
    const auto it = keys.find(k);
    if (it == keys.end()) {
      error_ = "unknown key: " + k + " (backspace, enter, escape, tab, shift+tab, space)";
      return false;
    }
    engine_.input().pressKey(it->second.first, it->second.second);
    frames(1);
    return true;
  }
  if (verb == "dump") {
    std::string what;
    in >> what;
    return dump(what);
  }
  if (verb == "screenshot") {
    std::string file;
    if (!(in >> file)) {
      error_ = "screenshot needs a file name";
      return false;
    }
    Renderer* r = engine_.renderer();
    if (!r) {
      error_ = "no renderer in this build";
      return false;
    }
    // A script may open with its picture: the first screen is drawn by a frame of its own.
    if (engine_.frameCount() == 0) frames(1);
    std::string why;
    if (!r->screenshot(file, &why)) {
      error_ = "screenshot failed: " + why;
      return false;
    }
    return true;
  }
  error_ = "unknown command: " + verb;
  return false;
}

int runScript(Driver& driver, const std::string& script) {
  if (script == "-") return driver.run(std::cin, true);
  std::ifstream in(script);
  if (!in) {
    std::cerr << "cannot read script " << script << "\n";
    return 2;
  }
  return driver.run(in, false);
}

}  // namespace px
