#include "kit/sound_manager.h"

#include "platform/log.h"

namespace pellix {

px::Registration<SoundManager> SoundManager::instance;

void SoundPlayer::playOneShot(const std::string& effect) { engine().audio().playEffect(effect); }

void SoundPlayer::play() {
  auto& audio = engine().audio();
  audio.setMusic(clip);
  audio.playMusic();
}

void SoundPlayer::pause() { engine().audio().pauseMusic(); }

void SoundManager::awake() {
  if (SoundManager* other = instance.get(engine()); other && other != this) {
    removed_ = true;
    enabled = false;
    engine().destroy(gameObject());
    return;
  }
  instance.offer(this);
  engine().dontDestroyOnLoad(gameObject());
}

void SoundManager::start() {
  if (removed_) return;
  AudioPlayer = gameObject().getComponent<SoundPlayer>();
  if (px::GameObject* bg = backgroundMusic.get()) musicPlayer = bg->getComponent<SoundPlayer>();
  // music1 in two runs out of three.
  const int pick = engine().random().range(0, 3);
  if (SoundPlayer* m = musicPlayer.get()) m->clip = pick == 2 ? music2 : music1;
  CheckMusicOnOff();
}

void SoundManager::onDestroy() {
  instance.clear(this);
}

const std::string* SoundManager::clipFor(std::string_view type) const {
  if (type == "Tap") return &soundTap;
  if (type == "FindWord") return &soundFindWord;
  if (type == "ReapeatedWord") return &soundRepeatedWord;
  if (type == "Coin") return &soundCoin;
  if (type == "Bonous") return &soundBonous;
  if (type == "Win") return &soundWin;
  if (type == "HandShake") return &soundHandShake;
  if (type == "Lose") return &soundLose;
  if (type == "Alert") return &soundAlert;
  if (type == "SendMessage") return &soundSendMessage;
  if (type == "ReceiveMessage") return &soundReciveMessage;
  if (type == "WrongWord") return &soundWrongWord;
  return nullptr;
}

void SoundManager::Play(px::Engine& engine, std::string_view type) {
  if (SoundManager* sm = instance.get(engine)) sm->PlaySound(type, false);
}

void SoundManager::PlaySound(std::string_view type, bool alwaysPlay) {
  if (!alwaysPlay && !SoundEffectsON) return;
  const std::string* clip = clipFor(type);
  if (!clip) return;
  if (SoundPlayer* p = AudioPlayer.get()) p->playOneShot(*clip);
}

void SoundManager::CheckMusicOnOff() {
  SoundPlayer* m = musicPlayer.get();
  if (!m) return;
  if (MusicOn) m->play();
  else m->pause();
}

void SoundManager::Vibrate() {
  if (VibrateOn) engine().audio().vibrate();
}

px::GameObject& addSoundManager(px::Engine& engine) {
  px::GameObject& root = engine.createObject("SoundManager");
  root.addComponent<SoundPlayer>().loop = false;
  px::GameObject& music = engine.createObject("backgroundMusic", &root);
  music.addComponent<SoundPlayer>().loop = true;
  auto& sm = root.addComponent<SoundManager>();
  sm.soundTap = "tap";
  sm.soundWin = "win";
  sm.soundBonous = "bonus";
  sm.soundFindWord = "findword";
  sm.soundRepeatedWord = "repeatedword";
  sm.soundCoin = "coin";
  sm.soundHandShake = "handshake";
  sm.soundAlert = "alert";
  sm.soundLose = "lose";
  sm.soundSendMessage = "sendmessage";
  sm.soundReciveMessage = "recivemessage";
  sm.soundWrongWord = "wrongword";
  sm.music1 = "music1";
  sm.music2 = "music2";
  sm.backgroundMusic = &music;
  return root;
}

px::Color switchTint(bool on) { return {1, 1, 1, on ? 1.f : 100.f / 255.f}; }

namespace {
void tint(const px::ObjRef& button, bool on) {
  if (px::GameObject* g = button.get()) {
    if (auto* img = g->getComponent<px::Image>()) img->color = switchTint(on);
  }
}
}  // namespace

void SoundSwitches::MusicOnOff() {
  SoundManager* sm = SoundManager::instance.get(engine);
  if (!sm) return;
  sm->PlaySound("Tap", false);
  sm->MusicOn = !sm->MusicOn;
  tint(musicBTN, sm->MusicOn);
  sm->CheckMusicOnOff();
}

void SoundSwitches::SoundeffectsOnOff() {
  SoundManager* sm = SoundManager::instance.get(engine);
  if (!sm) return;
  sm->PlaySound("Tap", false);
  sm->SoundEffectsON = !sm->SoundEffectsON;
  tint(SoundBTN, sm->SoundEffectsON);
}

void SoundSwitches::CheckMusicSound() {
  SoundManager* sm = SoundManager::instance.get(engine);
  if (!sm) return;
  tint(musicBTN, sm->MusicOn);
  tint(SoundBTN, sm->SoundEffectsON);
}

}  // namespace pellix
