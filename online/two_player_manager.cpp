#include "online/two_player_manager.h"

#include "online/online_match.h"
#include "online/online_utility.h"
#include "online/records.h"
#include "online/ui_connect_to_online.h"
#include "online/wire.h"
#include "platform/driver.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "platform/utf8.h"
#include "shell/ui_velora.h"
#include "puzzle/level_codec.h"
#include "kit/menu_kit.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<TwoPlayerManager> TwoPlayerManager::Instance;

namespace {

// The match as the automation driver sees it ("dump match"): the wheel's letters in the order
// that "trace" numbers them, the mirror, the bubbles and the panels.
std::string dumpMatch(px::Engine& engine) {
  OnlineMatch* match = OnlineMatch::Instance.get(engine);
  TwoPlayerManager* tp = TwoPlayerManager::Instance.get(engine);
  const GameSession* played = match ? match->session() : nullptr;
  if (!played || !tp || !played->isOnline) return "null";
  nlohmann::json j;
  j["gameID"] = match->onlineGameID;
  j["isPlaying"] = played->isPlaying;
  j["isOnlineWin"] = match->isOnlineWin;
  j["waitCount"] = match->waitCount;
  j["polling"] = match->isInvoking("ConnectToServerAgain");
  std::vector<std::string> wheel;
  for (px::GameObject* r : engine.roots()) {
    r->forEachActive([&](px::GameObject& g) {
      if ((g.tag == "Character" || g.tag == "CharacterClicked") && g.name.find("BTN") != std::string::npos) {
        const px::Text* t = g.getComponentInChildren<px::Text>();
        wheel.push_back(t ? t->text : "");
      }
    });
  }
  j["wheel"] = wheel;
  int cells = 0, found = 0, tinted = 0;
  if (px::GameObject* mirror = match->otherTblPanel.get()) {
    for (px::GameObject* c : mirror->children()) {
      if (!c->activeSelf()) continue;
      ++cells;
      found += c->name.rfind("MiniRed", 0) == 0 ? 1 : 0;
      if (const auto* img = c->getComponent<px::Image>()) tinted += img->color == px::Color::bytes(221, 86, 76) ? 1 : 0;
    }
  }
  j["mirror"] = {{"cells", cells}, {"found", found}, {"tinted", tinted}};
  const auto text = [](const px::Ref<px::Text>& t) -> nlohmann::json {
    return px::isShown(t) ? nlohmann::json(t.get()->text) : nlohmann::json();
  };
  const auto picture = [](const px::Ref<px::Image>& i) -> nlohmann::json {
    return px::isShown(i) ? nlohmann::json(i.get()->picture) : nlohmann::json();
  };
  j["myMsg"] = text(tp->myMsg);
  j["otherMsg"] = text(tp->otherMsg);
  j["myEmoji"] = picture(tp->myEmoji);
  j["otherEmoji"] = picture(tp->otherEmoji);
  const auto panel = [](const px::ObjRef& o) { return o.get() && o.get()->activeSelf(); };
  j["winPanel"] = panel(tp->winPanel);
  j["losePanel"] = panel(tp->losePanel);
  j["requestPanel"] = panel(tp->requestPanel);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void TwoPlayerManager::awake() {
  Instance.offer(this);
  px::Driver::registerDump("match", dumpMatch);
}

void TwoPlayerManager::onDestroy() {
  Instance.clear(this);
}

void TwoPlayerManager::start() {
  if (OnlineMatch* match = OnlineMatch::Instance.get(engine())) {
    if (MatchView* screen = match->view()) screen->MakeLevel("TwoPlayer");
  }
  px::Settings& s = engine().settings();
  const std::string name = s.getString(keys::kUsername, "0");
  if (px::Text* t = myUserName.get()) t->text = name;
  if (px::Text* t = myUserNameRequest.get()) t->text = name;
  if (auto pic = avatarPicture(s.getInt(keys::kAvatar, 0))) {
    if (px::Image* i = myAvatar.get()) i->picture = *pic;
    if (px::Image* i = myAvatarRequest.get()) i->picture = *pic;
  }
}

void TwoPlayerManager::spin(px::GameObject& g) {
  px::TweenSystem& tw = g.engine().tweens();
  g.setLocalRotation(0);
  tw.rotateBy(g, 180, 0.1).setEase(px::Ease::InOutBack).setDelay(0.05);
  tw.rotateBy(g, 180, 0.1).setEase(px::Ease::InOutBack).setDelay(0.15);
}

void TwoPlayerManager::Show_Emoji_Click() {
  // Not while the player's last emoji or message is still on screen.
  if (px::isShown(myEmoji) || px::isShown(myMsg)) return;
  emojiShowed = !emojiShowed;
  px::setShown(emojiPanel, emojiShowed);
  px::setShown(chatBox, emojiShowed);
}

void TwoPlayerManager::Emoji_Click(int emoji) {
  if (emoji < 0 || static_cast<std::size_t>(emoji) >= emojies.size()) return;
  menu::playSound(engine(), "SendMessage");
  if (OnlineMatch* m = OnlineMatch::Instance.get(engine())) m->msgToSend = kStickerPrefix + std::to_string(emoji);
  Show_Emoji_Click();
  if (px::Image* img = myEmoji.get()) {
    img->picture = emojies[static_cast<std::size_t>(emoji)];
    img->gameObject().setActive(true);
    spin(img->gameObject());
  }
  startRoutine(HideMyEmoji());
}

void TwoPlayerManager::SendMsg_Click() {
  px::TextInput* input = msgToSend.get();
  if (!input || px::utf8::trim(input->text).empty()) return;
  menu::playSound(engine(), "SendMessage");
  const std::string text = input->text;
  if (OnlineMatch* m = OnlineMatch::Instance.get(engine())) m->msgToSend = text;
  Show_Emoji_Click();
  if (px::Text* t = myMsg.get()) {
    t->text = text;
    t->gameObject().setActive(true);
  }
  input->setText("", false);
  startRoutine(HideMyMsg());
}

void TwoPlayerManager::ShowOtherMsg(const std::string& msg) {
  if (px::utf8::trim(msg).empty()) return;
  menu::playSound(engine(), "ReceiveMessage");
  if (msg.find(kStickerPrefix) != std::string::npos) {
    const std::size_t prefix = std::char_traits<char>::length(kStickerPrefix);
    const std::optional<int> n = msg.size() > prefix ? ParseInt(msg.substr(prefix)) : std::nullopt;
    if (!n || *n < 0 || static_cast<std::size_t>(*n) >= emojies.size()) {
      px::log::line("An emoji code that is not one of ours: " + msg);
      return;
    }
    if (px::Image* img = otherEmoji.get()) {
      img->picture = emojies[static_cast<std::size_t>(*n)];
      img->gameObject().setActive(true);
      spin(img->gameObject());
    }
    startRoutine(HideOtherEmoji());
    return;
  }
  if (px::Text* t = otherMsg.get()) {
    t->text = msg;
    t->gameObject().setActive(true);
  }
  startRoutine(HideOtherMsg());
}

void TwoPlayerManager::ShowRequestPanel(const std::string& otherUname, const std::string& /*otherAvatarNumber*/) {
  menu::playSound(engine(), "Alert");
  if (px::Text* t = otherUserNameRequest.get()) t->text = otherUname;
  if (px::Text* t = myUserNameRequest.get()) t->text = engine().settings().getString(keys::kUsername, "0");
  px::setShown(requestPanel, true);
  px::setShown(winPanel, false);
  px::setShown(losePanel, false);
}

void TwoPlayerManager::ShowNoCoin() { ShowNotice(kNoCoinText); }

void TwoPlayerManager::ShowNotice(const std::string& text) {
  if (px::Text* t = noCoin.get()) t->text = text;
  px::setShown(noCoin, true);
  cancelInvoke("HideNoCoin");
  invoke("HideNoCoin", kNoCoinSeconds, [this] { px::setShown(noCoin, false); });
}

void TwoPlayerManager::ShowProfilePanel(const std::string& type) {
  menu::playSound(engine(), "Tap");
  std::string name;
  if (type == "MyProfile" || type == "OtherProfile") {
    const bool mine = type == "MyProfile";
    const px::Text* label = (mine ? myUserName : otherUserName).get();
    const px::Image* avatar = (mine ? myAvatar : otherAvatar).get();
    name = label ? label->text : std::string();
    if (px::Text* t = profileUsername.get()) t->text = name;
    if (px::Image* i = profileAvatar.get(); i && avatar) i->picture = avatar->picture;
  }
  startRoutine(ProfileShow(name));
  if (px::GameObject* p = profilePanel.get()) {
    cancelInvoke("HideProfilePanel");
    // Back in its resting place before it shows again.
    if (auto* anim = p->getComponent<px::Animator>()) anim->setBool("goDown", false);
    p->setActive(true);
  }
}

void TwoPlayerManager::CloseProfilePanel_click() {
  menu::playSound(engine(), "Tap");
  if (px::GameObject* p = profilePanel.get()) {
    if (auto* anim = p->getComponent<px::Animator>()) anim->setBool("goDown", true);
  }
  invoke("HideProfilePanel", 1.0, [this] { HideProfilePanel(); });
}

void TwoPlayerManager::HideProfilePanel() { px::setShown(profilePanel, false); }

px::Routine TwoPlayerManager::ProfileShow(std::string userName) {
  px::HttpClient* http = engine().http();
  if (!http) co_return;
  const px::HttpResult result = co_await http->get(OnlineUtility::of(engine()).Profile(userName));
  if (!result.ok || result.body.find(wire::kProfile) == std::string::npos) co_return;
  wire::JsonProfileResponse p;
  if (std::string why; readRecord(result.body, p, why) != RecordRead::Read) {
    px::log::line("Profile card: the statistics are refused (" + why + ")");
    co_return;
  }
  if (px::Text* t = offlineLevel.get()) t->text = kLevelText + std::to_string(p.maxLevel);
  if (px::Text* t = onlineWin.get()) t->text = kWinText + std::to_string(p.winGames);
  if (px::Text* t = onlineLose.get()) t->text = kLoseText + std::to_string(p.loseGames);
}

px::Routine TwoPlayerManager::HideMyEmoji() {
  co_await px::WaitSeconds{kMyEmojiSeconds};
  px::setShown(myEmoji, false);
}

px::Routine TwoPlayerManager::HideOtherEmoji() {
  co_await px::WaitSeconds{kOtherEmojiSeconds};
  px::setShown(otherEmoji, false);
}

px::Routine TwoPlayerManager::HideMyMsg() {
  co_await px::WaitSeconds{kMyMsgSeconds};
  px::setShown(myMsg, false);
}

px::Routine TwoPlayerManager::HideOtherMsg() {
  co_await px::WaitSeconds{kOtherMsgSeconds};
  px::setShown(otherMsg, false);
}

}  // namespace pellix
