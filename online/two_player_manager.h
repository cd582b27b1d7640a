#pragma once
// The online game screen's players: names and avatars, emoji and chat bubbles, the profile card
// and the rematch invitation panel. It starts the match when the screen starts.
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class TwoPlayerManager : public px::Component {
 public:
  static px::Registration<TwoPlayerManager> Instance;

  static constexpr int kEmojiCount = 25;
  static constexpr double kMyEmojiSeconds = 3.0;
  static constexpr double kOtherEmojiSeconds = 4.0;
  static constexpr double kMyMsgSeconds = 4.0;
  static constexpr double kOtherMsgSeconds = 7.0;
  static constexpr double kNoCoinSeconds = 2.5;
  static constexpr const char* kStickerPrefix = "Sticker:";
  static constexpr const char* kLevelText = "مرحله : ";
  static constexpr const char* kWinText = "برد آنلاین : ";
  static constexpr const char* kLoseText = "باخت آنلاین : ";
  static constexpr const char* kNoCoinText = "سکه کافی نداری !";
  static constexpr const char* kInvitationGoneText = "این دعوت دیگر برقرار نیست !";

  px::Ref<px::Text> myUserName, otherUserName;
  px::Ref<px::Text> profileUsername;
  px::Ref<px::Text> myUserNameRequest, otherUserNameRequest;
  px::Ref<px::Image> myAvatar, otherAvatar;
  px::Ref<px::Image> myAvatarRequest, otherAvatarRequest;
  px::Ref<px::Image> profileAvatar;
  px::Ref<px::Text> myMsg, otherMsg;
  px::Ref<px::Text> offlineLevel, onlineWin, onlineLose;
  px::Ref<px::TextInput> msgToSend;
  px::ObjRef requestPanel;
  px::ObjRef winPanel, losePanel;
  px::ObjRef profilePanel;
  bool emojiShowed = false;
  px::ObjRef emojiPanel;
  px::Ref<px::Image> myEmoji, otherEmoji;
  px::ObjRef chatBox;
  std::vector<std::string> emojies;
  // The short notice when the coins do not cover accepting an invitation.
  px::Ref<px::Text> noCoin;

  void awake() override;
  void start() override;
  void onDestroy() override;

  void Show_Emoji_Click();
  void Emoji_Click(int emoji);
  void SendMsg_Click();
  void ShowProfilePanel(const std::string& type);
  void CloseProfilePanel_click();

  void ShowOtherMsg(const std::string& msg);
  void ShowRequestPanel(const std::string& otherUname, const std::string& otherAvatarNumber);
  void ShowNoCoin();
  // A short line on the invitation card, gone after kNoCoinSeconds.
  void ShowNotice(const std::string& text);

  px::Routine HideMyEmoji();
  px::Routine HideOtherEmoji();
  px::Routine HideMyMsg();
  px::Routine HideOtherMsg();
  px::Routine ProfileShow(std::string userName);
  void HideProfilePanel();

 private:
  static void spin(px::GameObject& g);
};

// Builds the online game screen: the game screen's layout and controls, the two mini-boards,
// the players' cards, bubbles, the emoji and chat panel, the profile card, the invitation panel
// and the result panels' online buttons.
TwoPlayerManager& buildOnlineScreen(px::Engine& engine);

}  // namespace pellix
