#include "platform/widgets.h"

#include "platform/engine.h"
#include "platform/utf8.h"

namespace px {

void TextInput::type(const std::string& utf8) {
  std::u16string cur = utf8::toU16(text);
  const std::u16string add = utf8::toU16(utf8);
  for (char16_t ch : add) {
    if (cur.size() >= maxUnits) break;
    if (ch == u'\n' || ch == u'\r') continue;
    cur += ch;
  }
  setText(utf8::fromU16(cur), true);
}

void TextInput::backspace() {
  std::u16string cur = utf8::toU16(text);
  if (cur.empty()) return;
  cur.pop_back();
  if (!cur.empty() && cur.back() >= 0xD800 && cur.back() <= 0xDBFF) cur.pop_back();
  setText(utf8::fromU16(cur), true);
}

void TextInput::setText(std::string t, bool notify) {
  if (t == text) return;
  text = std::move(t);
  if (notify && onChange) {
    auto fn = onChange;
    fn();
  }
}

void TriggerArea::awake() { engine().registerTrigger(this); }
void TriggerArea::onDestroy() { engine().unregisterTrigger(this); }

void Animator::setBool(const std::string& name, bool v) {
  flags_[name] = v;
  if (auto it = boolReactions_.find(name); it != boolReactions_.end()) {
    auto fn = it->second;
    fn(v);
  }
}

bool Animator::getBool(const std::string& name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second;
}

void Animator::setTrigger(const std::string& name) {
  fired_.push_back(name);
  if (auto it = triggerReactions_.find(name); it != triggerReactions_.end()) {
    auto fn = it->second;
    fn();
  }
}

void SoundSource::play() {
  if (playing_) stop();
  if (loop) {
    channel_ = engine().audio().playLoop(clip);
  } else {
    engine().audio().playEffect(clip);
  }
  playing_ = true;
}

void SoundSource::stop() {
  if (!playing_) return;
  if (loop) engine().audio().stopLoop(channel_);
  playing_ = false;
}

}  // namespace px
