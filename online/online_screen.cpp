// The online game screen: the offline game screen's layout and controls, with the match's own
// elements added: the two mini-boards, the players with their bubbles, the emoji and chat panel,
// the profile card, the invitation panel and the online buttons of the result panels.
#include "online/online_match.h"
#include "online/two_player_manager.h"
#include "platform/tween.h"
#include "game/game_manager.h"
#include "game/game_screen.h"
#include "game/offline_manager.h"
#include "kit/menu_kit.h"
#include "shell/ui_game.h"
#include "shell/ui_game_layout.h"
#include "shell/ui_velora.h"

namespace pellix {

namespace {
using menu::kWhite;

constexpr int kTagLayer = 4;
constexpr int kStripLayer = 12;
constexpr int kChatLayer = 16;
constexpr int kPanelLayer = 20;
// A mini-board cell, a little under its pitch of 0.1 once scaled by 1.1.
constexpr float kMiniCell = 0.082f;

const px::Color kInk = px::Color::bytes(43, 43, 43);
const px::Color kRed = px::Color::bytes(183, 31, 31);

px::Prefab miniCell(const std::string& name, const std::string& picture, px::Color fallback) {
  return {name, [picture, fallback](px::GameObject& root) {
            root.size = {kMiniCell, kMiniCell};
            auto& img = root.addComponent<px::Image>();
            img.picture = menu::hasPicture(picture) ? picture : "";
            if (img.picture.empty()) img.color = fallback;
          }};
}

// Re-binds the button of an object (or of its first child that has one).
void rebind(px::GameObject* g, const std::string& handler, std::function<void()> fn) {
  if (!g) return;
  px::Button* b = g->getComponent<px::Button>();
  if (!b) {
    for (px::GameObject* ch : g->children()) {
      if ((b = ch->getComponent<px::Button>())) break;
    }
  }
  if (b) b->bind(handler, std::move(fn));
}

void setIcon(px::GameObject* button, const std::string& icon) {
  if (!button) return;
  for (px::GameObject* ch : button->children()) {
    for (px::GameObject* g : {ch, ch->child(0)}) {
      if (!g) continue;
      if (auto* img = g->getComponent<px::Image>(); img && img->picture.rfind("icon_", 0) == 0) {
        img->picture = icon;
        return;
      }
    }
  }
}

struct Modal {
  px::GameObject* root;
  px::GameObject* card;
};

// A dimmed backdrop that takes the pointer, with a card; "goDown" slides the card away and the
// flag's reset puts it back home.
Modal modal(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec2 cardSize, float cardY) {
  px::GameObject& root = e.createObject(name, parent);
  root.size = {5.7f, 10.2f};
  auto& back = root.addComponent<px::Image>();
  back.color = {0, 0, 0, 0.55f};
  back.raycastTarget = true;
  back.sortingOrder = kPanelLayer;
  px::GameObject& card = menu::image(e, &root, name + "Card", {0, cardY, 0}, cardSize, "panel",
                                     px::Color::bytes(255, 248, 232));
  auto& anim = root.addComponent<px::Animator>();
  px::ObjRef cardRef(&card);
  const px::Vec3 home{0, cardY, 0};
  anim.onBool("goDown", [cardRef, home](bool down) {
    px::GameObject* c = cardRef.get();
    if (!c) return;
    px::TweenSystem& tw = c->engine().tweens();
    // A slide still running would carry the card off again after it is back.
    tw.killTarget(c->key());
    if (down) tw.moveLocal(*c, {home.x, home.y - 10, 0}, 0.8).setEase(px::Ease::InBack);
    else c->setLocalPosition(home);
  });
  root.setActive(false);
  return {&root, &card};
}

px::GameObject& wide(px::Engine& e, px::GameObject* parent, const std::string& name, px::Vec3 pos, px::Vec2 size,
                     const std::string& picture, const std::string& label, const std::string& handler,
                     std::function<void()> fn) {
  px::GameObject& b =
      menu::button(e, parent, name, pos, size, picture, px::Color::bytes(90, 170, 80), handler, std::move(fn));
  menu::text(e, &b, "Label", {0, 0.04f, 0}, {size.x * 0.9f, size.y * 0.7f}, label, 34, kWhite).bold = true;
  return b;
}

px::Text& ribbonTitle(px::Engine& e, px::GameObject* card, const std::string& title, float y) {
  px::GameObject& r = menu::image(e, card, "Ribbon", {0, y, 0}, {4.2f, 0.95f}, "ribbon", px::Color::bytes(214, 84, 44));
  px::Text& t = menu::text(e, &r, "Title", {0, 0.08f, 0}, {3.4f, 0.6f}, title, 38, kWhite);
  t.bold = true;
  return t;
}

// One player's place beside the wheel: avatar (opens the profile card), name, emoji and bubble.
struct PlayerPlace {
  px::Image* avatar;
  px::Text* name;
  px::Image* emoji;
  px::Text* bubble;
};

// The avatar's height: the name tag under it ends 0.09 above the gift button (top at -2.15) and
// further above the emoji button, and the bubble above it clears the avatar.
constexpr float kAvatarY = -1.52f;
constexpr float kTagY = kAvatarY - 0.41f;

PlayerPlace playerPlace(px::Engine& e, px::GameObject* parent, const std::string& who, float x, float bubbleX,
                        const std::string& bubblePicture, std::function<void()> open) {
  PlayerPlace p{};
  px::GameObject& avatar = menu::button(e, parent, who + "Avatar", {x, kAvatarY, 0}, {0.62f, 0.62f}, "avatar_0",
                                        px::Color::bytes(200, 200, 200), "ShowProfilePanel", std::move(open));
  p.avatar = avatar.getComponent<px::Image>();
  p.avatar->sortingOrder = kStripLayer;
  // A light tag under the name, so it reads on every one of the game's backgrounds; drawn under the
  // game's buttons, which come close.
  px::GameObject& tag = menu::image(e, parent, who + "UserNameTag", {x, kTagY, 0}, {1.08f, 0.26f}, "",
                                    px::Color::bytes(255, 248, 232, 215));
  tag.getComponent<px::Image>()->cornerRadius = 0.5f;
  tag.getComponent<px::Image>()->sortingOrder = kTagLayer;
  p.name = &menu::text(e, parent, who + "UserName", {x, kTagY, 0}, {1.0f, 0.24f}, "", 17, kInk);
  p.name->bold = true;
  p.name->sortingOrder = kStripLayer;
  px::GameObject& emoji = menu::image(e, parent, who + "Emoji", {x, kAvatarY, 0}, {0.72f, 0.72f}, "emoji_0",
                                      px::Color::bytes(255, 210, 60));
  emoji.getComponent<px::Image>()->sortingOrder = kChatLayer;
  emoji.setActive(false);
  p.emoji = emoji.getComponent<px::Image>();
  px::GameObject& bubble = menu::image(e, parent, who + "Msg", {bubbleX, kAvatarY + 0.72f, 0}, {2.05f, 0.74f}, bubblePicture,
                                       px::Color::bytes(255, 255, 255));
  bubble.getComponent<px::Image>()->sortingOrder = kChatLayer;
  auto& t = bubble.addComponent<px::Text>();
  t.fontSize = 24;
  t.color = kInk;
  t.wrap = true;
  bubble.setActive(false);
  p.bubble = &t;
  return p;
}

}  // namespace

TwoPlayerManager& buildOnlineScreen(px::Engine& engine) {
  const GameScreenLayout L = buildGameScreen(engine);
  UIGame& ui = buildGameControls(engine, L);
  // The match is started by the players' controller, not from the level database.
  if (auto* offline = L.root->getComponent<OfflineManager>()) offline->game.reset();
  OnlineMatch& match = L.root->addComponent<OnlineMatch>();
  match.install(*L.game, ui);

  match.myTblPanel = L.myTblPanel;
  match.otherTblPanel = L.otherTblPanel;
  match.myStartSquare = L.myStartSquare;
  match.otherStartSquare = L.otherStartSquare;
  match.cellTemplateYellow = miniCell("MiniYellow", "cell_yellow", px::Color::bytes(245, 200, 60));
  match.cellTemplateGreen = miniCell("MiniGreen", "cell_green", px::Color::bytes(90, 180, 90));
  match.cellTemplateRed = miniCell("MiniRed", "cell_red", px::Color::bytes(220, 80, 70));
  // Each mini-board starts at the left edge of its player's column beside the wheel.
  if (px::GameObject* a = L.myStartSquare) a->setLocalPosition({-2.7f, -0.62f, 0});
  if (px::GameObject* a = L.otherStartSquare) a->setLocalPosition({1.82f, -0.62f, 0});
  if (px::Text* t = L.searchText) {
    t->text = "در حال اتصال به سرور ...";
    // Darker than the panels' red: it stands on the game's backgrounds.
    t->color = px::Color::bytes(105, 12, 12);
    t->bold = true;
    t->sortingOrder = kStripLayer;
    t->gameObject().setActive(false);
  }

  // The controls' ways out become the match's.
  if (L.backAnchor) rebind(L.backAnchor, "Online_Back_click", [&ui] { ui.Online_Back_click(); });
  rebind(L.nextLevelButton, "Online_Restart_click", [&ui] { ui.Online_Restart_click(); });
  if (L.nextLevelButton) {
    if (px::GameObject* label = L.nextLevelButton->findChild("Label")) {
      if (auto* t = label->getComponent<px::Text>()) t->text = "بازی دوباره";
    }
  }
  if (L.winCloseAnchor) {
    rebind(L.winCloseAnchor, "Online_CloseLevel_click", [&ui] { ui.Online_CloseLevel_click(); });
    for (px::GameObject* ch : L.winCloseAnchor->children()) setIcon(ch, "icon_home");
  }
  // The emoji button takes the bonus words' place beside the wheel: they go up to the top bar,
  // where the level map's button is offline.
  if (L.bonusWordsAnchor && L.levelMapAnchor) {
    L.bonusWordsAnchor->setPosition(L.levelMapAnchor->position());
    const float s = L.levelMapAnchor->size.x / L.bonusWordsAnchor->size.x;
    L.bonusWordsAnchor->setLocalScale({s, s, 1});
  }
  if (L.hintAnchor) {
    for (px::GameObject* hint : L.hintAnchor->children()) {
      const float d = hint->size.x;
      px::GameObject& badge = menu::image(engine, hint, "HelpCounter", {d * 0.38f, d * 0.38f, 0}, {d * 0.4f, d * 0.4f},
                                          "button_round_red", px::Color::bytes(200, 50, 40));
      // Deeper than the other red buttons: the count on it is small.
      badge.getComponent<px::Image>()->color = {0.66f, 0.66f, 0.66f, 1};
      ui.onlineHelpCounterTxt = &menu::text(engine, &badge, "Count", {0, 0.01f, 0}, {d * 0.4f, d * 0.3f},
                                            std::to_string(ui.onlineHelpCounter), d * 24.f, kWhite);
      ui.onlineHelpCounterTxt->bold = true;
      break;
    }
  }

  px::GameObject& host = engine.createObject("TwoPlayer", L.root);
  auto& tp = host.addComponent<TwoPlayerManager>();
  for (int i = 0; i < TwoPlayerManager::kEmojiCount; ++i) tp.emojies.push_back("emoji_" + std::to_string(i));
  tp.winPanel = L.winPanel;
  tp.losePanel = L.losePanel;

  // The players beside the wheel: the player on the left, the opponent on the right, each under
  // their mini-board; the name tags keep a margin inside the view's edges (2.81).
  PlayerPlace me = playerPlace(engine, &host, "my", -2.2f, -0.75f, "bubble_left",
                               [&tp] { tp.ShowProfilePanel("MyProfile"); });
  PlayerPlace other = playerPlace(engine, &host, "other", 2.2f, 0.75f, "bubble_right",
                                  [&tp] { tp.ShowProfilePanel("OtherProfile"); });
  tp.myAvatar = me.avatar;
  tp.myUserName = me.name;
  tp.myEmoji = me.emoji;
  tp.myMsg = me.bubble;
  tp.otherAvatar = other.avatar;
  tp.otherUserName = other.name;
  tp.otherEmoji = other.emoji;
  tp.otherMsg = other.bubble;

  px::GameObject& emojiBtn = menu::button(engine, &host, "EmojiButton", {-2.3f, -2.6f, 0}, {0.72f, 0.72f},
                                          "button_round", px::Color::bytes(255, 190, 60), "Show_Emoji_Click",
                                          [&tp] { tp.Show_Emoji_Click(); }, "icon_emoji");
  emojiBtn.getComponent<px::Image>()->sortingOrder = kStripLayer;

  // Chat box and emoji panel, over the board while open.
  px::GameObject& chat = menu::image(engine, &host, "chatBox", {0, 3.2f, 0}, {5.0f, 0.9f}, "panel",
                                     px::Color::bytes(255, 248, 232));
  chat.getComponent<px::Image>()->sortingOrder = kChatLayer;
  px::GameObject& inputObj = menu::image(engine, &chat, "msgToSend", {0.45f, 0, 0}, {3.7f, 0.62f}, "",
                                         px::Color::bytes(255, 255, 255));
  inputObj.getComponent<px::Image>()->cornerRadius = 0.3f;
  auto& input = inputObj.addComponent<px::TextInput>();
  input.placeholder = "پیام ...";
  input.fontSize = 30;
  input.maxUnits = 60;
  input.bindChange("msgToSend", [] {});
  input.onSubmit = [&tp] { tp.SendMsg_Click(); };
  tp.msgToSend = &input;
  menu::button(engine, &chat, "SendButton", {-2.0f, 0, 0}, {0.66f, 0.66f}, "button_round_green",
               px::Color::bytes(90, 170, 80), "SendMsg_Click", [&tp] { tp.SendMsg_Click(); }, "icon_send");
  chat.setActive(false);
  tp.chatBox = &chat;

  px::GameObject& emojiPanel = menu::image(engine, &host, "emojiPanel", {0, 0.95f, 0}, {4.6f, 3.6f}, "panel",
                                           px::Color::bytes(255, 248, 232));
  emojiPanel.getComponent<px::Image>()->sortingOrder = kChatLayer;
  // Five rows of five, centred on the card as the picture draws it: its shadow takes the lowest
  // twentieth of the picture, so the card's middle sits a little above the picture's.
  constexpr float kEmojiPitchX = 0.8f, kEmojiPitchY = 0.64f, kCardMiddle = 0.06f;
  for (int i = 0; i < TwoPlayerManager::kEmojiCount; ++i) {
    const float x = kEmojiPitchX * static_cast<float>(i % 5 - 2);
    const float y = kCardMiddle + kEmojiPitchY * static_cast<float>(2 - i / 5);
    menu::button(engine, &emojiPanel, "Emoji_" + std::to_string(i), {x, y, 0}, {0.56f, 0.56f}, tp.emojies[static_cast<std::size_t>(i)],
                 px::Color::bytes(255, 210, 60), "Emoji_Click", [&tp, i] { tp.Emoji_Click(i); });
  }
  emojiPanel.setActive(false);
  tp.emojiPanel = &emojiPanel;

  // Rematch invitation.
  Modal request = modal(engine, "requestPanel", &host, {4.7f, 4.4f}, 0.2f);
  ribbonTitle(engine, request.card, "بازی دوباره؟", 2.05f);
  px::GameObject& myReq = menu::image(engine, request.card, "myAvatarRequest", {1.2f, 0.75f, 0}, {1.2f, 1.2f},
                                      "avatar_0", px::Color::bytes(200, 200, 200));
  px::GameObject& otherReq = menu::image(engine, request.card, "otherAvatarRequest", {-1.2f, 0.75f, 0},
                                         {1.2f, 1.2f}, "avatar_0", px::Color::bytes(200, 200, 200));
  tp.myAvatarRequest = myReq.getComponent<px::Image>();
  tp.otherAvatarRequest = otherReq.getComponent<px::Image>();
  menu::text(engine, request.card, "Versus", {0, 0.75f, 0}, {1.0f, 0.6f}, "VS", 46, px::Color::bytes(214, 84, 44))
      .bold = true;
  tp.myUserNameRequest = &menu::text(engine, request.card, "myUserNameRequest", {1.2f, -0.1f, 0}, {2.0f, 0.4f}, "",
                                     26, kInk);
  tp.otherUserNameRequest = &menu::text(engine, request.card, "otherUserNameRequest", {-1.2f, -0.1f, 0},
                                        {2.0f, 0.4f}, "", 26, kInk);
  wide(engine, request.card, "AcceptButton", {1.05f, -1.35f, 0}, {1.9f, 0.8f}, "button_green", "قبول",
       "Online_Accept_click", [&ui] { ui.Online_Accept_click(); });
  wide(engine, request.card, "RejectButton", {-1.05f, -1.35f, 0}, {1.9f, 0.8f}, "button_red", "نه",
       "Online_Reject_click", [&ui] { ui.Online_Reject_click(); });
  tp.noCoin = &menu::text(engine, request.card, "noCoin", {0, -0.62f, 0}, {4.2f, 0.42f},
                          TwoPlayerManager::kNoCoinText, 28, kRed);
  tp.noCoin->bold = true;
  tp.noCoin->gameObject().setActive(false);
  tp.requestPanel = request.root;

  // Profile card.
  Modal profile = modal(engine, "profilePanel", &host, {4.7f, 4.6f}, 0.2f);
  px::GameObject& pAvatar = menu::image(engine, profile.card, "profileAvatar", {0, 1.35f, 0}, {1.3f, 1.3f},
                                        "avatar_0", px::Color::bytes(200, 200, 200));
  tp.profileAvatar = pAvatar.getComponent<px::Image>();
  tp.profileUsername = &menu::text(engine, profile.card, "profileUsername", {0, 0.42f, 0}, {4.0f, 0.5f}, "", 34, kInk);
  tp.profileUsername->bold = true;
  tp.offlineLevel = &menu::text(engine, profile.card, "offlineLevel", {0, -0.2f, 0}, {4.0f, 0.45f},
                                TwoPlayerManager::kLevelText, 30, kInk);
  tp.onlineWin = &menu::text(engine, profile.card, "onlineWin", {0, -0.7f, 0}, {4.0f, 0.45f},
                             TwoPlayerManager::kWinText, 30, kInk);
  tp.onlineLose = &menu::text(engine, profile.card, "onlineLose", {0, -1.2f, 0}, {4.0f, 0.45f},
                              TwoPlayerManager::kLoseText, 30, kInk);
  menu::asBack(menu::button(engine, profile.card, "CloseProfile", {-1.85f, 1.85f, 0}, {0.7f, 0.7f},
                            "button_round_red", px::Color::bytes(200, 60, 50), "CloseProfilePanel_click",
                            [&tp] { tp.CloseProfilePanel_click(); }, "icon_close"));
  tp.profilePanel = profile.root;

  // Under the amount won: why the win came, when the other side did not finish.
  if (px::GameObject* win = L.winPanel) {
    if (px::GameObject* card = win->child(0)) {
      // Laid out with its longest text, which it shows while hidden until a result needs it.
      px::Text& note = menu::text(engine, card, "WinNote", {0, -0.3f, 0}, {4.2f, 0.62f},
                                  OnlineMatch::kOpponentLeftText, 24, kRed);
      note.wrap = true;
      note.bold = true;
      note.gameObject().setActive(false);
      match.winNote = &note;
    }
  }

  // Leaving a match in play gives it up: asked first.
  Modal leave = modal(engine, "leavePanel", &host, {4.7f, 3.2f}, 0.2f);
  px::Text& question = menu::text(engine, leave.card, "LeaveQuestion", {0, 0.55f, 0}, {4.1f, 1.1f},
                                  OnlineMatch::kLeaveQuestion, 32, kInk);
  question.wrap = true;
  question.bold = true;
  wide(engine, leave.card, "LeaveButton", {1.05f, -0.8f, 0}, {1.9f, 0.8f}, "button_red", "آره", "Online_Leave_click",
       [&match] { match.Online_Leave_click(); });
  menu::asBack(wide(engine, leave.card, "StayButton", {-1.05f, -0.8f, 0}, {1.9f, 0.8f}, "button_green", "نه",
                    "Online_Stay_click", [&match] { match.Online_Stay_click(); }));
  match.leavePanel = leave.root;

  // The lose panel's ways on: a rematch invitation, or home.
  if (px::GameObject* lose = L.losePanel) {
    if (px::GameObject* card = lose->child(0)) {
      // Laid out with the longer of its two texts; the result sets the one that holds.
      px::Text& why = menu::text(engine, card, "LoseText", {0, 0.45f, 0}, {4.2f, 0.8f}, OnlineMatch::kSilentText,
                                 30, kInk);
      why.wrap = true;
      match.loseNote = &why;
      wide(engine, card, "LoseRestart", {0.45f, -0.95f, 0}, {2.3f, 0.85f}, "button_green", "بازی دوباره",
           "Online_Restart_click", [&ui] { ui.Online_Restart_click(); });
      menu::asBack(menu::button(engine, card, "LoseClose", {-1.45f, -0.95f, 0}, {0.85f, 0.85f}, "button_round_red",
                                px::Color::bytes(200, 60, 50), "Online_CloseLevel_click",
                                [&ui] { ui.Online_CloseLevel_click(); }, "icon_home"));
    }
  }
  return tp;
}

}  // namespace pellix
