// The home screen's account objects: the session controller and the update panel, hidden until an
// update is announced.
#include "account/account_session.h"
#include "platform/tween.h"
#include "kit/menu_kit.h"

namespace pellix {

namespace {
using menu::kWhite;
using menu::kDark;
using menu::kCream;
// Above the home screen's own panels, below the fade overlay.
constexpr int kUpdateOrder = 300;
}  // namespace

AccountSession& buildAccountSession(px::Engine& engine, UIVelora& home) {
  px::GameObject& root = engine.createObject("AccountSession");
  auto& session = root.addComponent<AccountSession>();
  session.home = &home;
  AccountSession* c = &session;

  // The name notice, under the top bar; pressing it opens the profile to pick another name.
  px::GameObject& notice = menu::button(engine, nullptr, "accountNotice", {0, 3.35f, 0}, {5.2f, 0.95f}, "panel",
                                        kCream, "AccountNotice_click", [c] { c->AccountNotice_click(); });
  notice.getComponent<px::Image>()->sortingOrder = kUpdateOrder - 1;
  auto& noticeText = menu::text(engine, &notice, "accountNoticeText", {0, 0, 0}, {4.8f, 0.8f}, "", 26,
                                px::Color::bytes(183, 31, 31));
  noticeText.wrap = true;
  noticeText.bold = true;
  notice.setActive(false);
  session.accountNotice = &notice;
  session.accountNoticeText = &noticeText;

  // The gift notice, under the name notice's place; it takes no press and goes by itself.
  px::GameObject& gift = menu::image(engine, nullptr, "giftNotice", {0, 2.55f, 0}, {4.6f, 0.7f}, "",
                                     px::Color::bytes(255, 248, 232, 235));
  gift.getComponent<px::Image>()->cornerRadius = 0.5f;
  gift.getComponent<px::Image>()->sortingOrder = kUpdateOrder - 1;
  // Laid out with the longest of its texts (the largest gift a reply can name).
  auto& giftText = menu::text(engine, &gift, "giftNoticeText", {0, 0, 0}, {4.3f, 0.55f},
                              AccountSession::giftText(AccountSession::Gift::Update, 2147483647), 30,
                              px::Color::bytes(2, 120, 0));
  giftText.bold = true;
  gift.setActive(false);
  session.giftNotice = &gift;
  session.giftNoticeText = &giftText;

  // A dimmed backdrop that takes every press, so the screen behind waits for the panel.
  px::GameObject& panel = menu::image(engine, nullptr, "updatePannel", {0, 0, 0}, {menu::kViewWidth, menu::kViewHeight},
                                      "overlay", px::Color::bytes(0, 0, 0, 150));
  auto* dim = panel.getComponent<px::Image>();
  dim->color = px::Color::bytes(0, 0, 0, 150);
  dim->raycastTarget = true;
  dim->sortingOrder = kUpdateOrder;
  session.updatePannel = &panel;

  px::GameObject& box = menu::image(engine, &panel, "UpdateBox", {0, 0.2f, 0}, {4.9f, 4.6f}, "panel", kCream);
  box.getComponent<px::Image>()->raycastTarget = true;
  px::GameObject& ribbon = menu::image(engine, &box, "UpdateRibbon", {0, 2.2f, 0}, {4.0f, 1.0f}, "ribbon",
                                       px::Color::bytes(230, 90, 80));
  auto& title = menu::text(engine, &ribbon, "UpdateTitle", {0, 0.06f, 0}, {3.4f, 0.7f}, "نسخه جدید", 44, kWhite);
  title.bold = true;

  auto& message = menu::text(engine, &box, "updateMSG", {0, 0.75f, 0}, {4.2f, 1.7f}, "", 34, kDark);
  message.wrap = true;
  session.updateMSG = &message;

  menu::image(engine, &box, "updateCoinIcon", {0.75f, -0.45f, 0}, {0.6f, 0.6f}, "coin", px::Color::bytes(255, 190, 60));
  auto& coins = menu::text(engine, &box, "updateCoin", {-0.25f, -0.45f, 0}, {1.3f, 0.6f}, "0", 44, kDark);
  coins.bold = true;
  coins.align = px::Align::Right;
  session.updateCoin = &coins;

  px::GameObject& update = menu::button(engine, &box, "UpdateBTN", {0, -1.55f, 0}, {3.0f, 0.95f}, "button_green",
                                        px::Color::bytes(80, 190, 100), "Update_click", [c] { c->Update_click(); });
  auto& caption = menu::text(engine, &update, "UpdateCaption", {0, 0.04f, 0}, {2.6f, 0.7f}, "به‌روزرسانی", 44, kWhite);
  caption.bold = true;

  px::GameObject& close = menu::button(engine, &box, "closeUpdateBTN", {2.2f, 2.05f, 0}, {0.75f, 0.75f},
                                       "button_round_red", px::Color::bytes(220, 70, 60), "CloseUpdatePanel_click",
                                       [c] { c->CloseUpdatePanel_click(); }, "icon_close");
  menu::asBack(close);
  session.closeUpdateBTN = &close;

  // "goDown" drops the box off the bottom of the view; the panel is hidden afterwards by the timer.
  auto& anim = panel.addComponent<px::Animator>();
  session.updatePanelAnimation = &anim;
  px::GameObject* boxPtr = &box;
  anim.onBool("goDown", [boxPtr](bool on) {
    if (!on) return;
    boxPtr->engine().tweens().killTarget(boxPtr->key());
    boxPtr->engine().tweens().moveLocal(*boxPtr, {0, -8.f, 0}, 0.6).setEase(px::Ease::InBack);
  });
  panel.setActive(false);
  return session;
}

}  // namespace pellix
