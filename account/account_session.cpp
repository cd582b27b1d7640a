#include "account/account_session.h"

#include "puzzle/progress.h"
#include "coins/wallet.h"

#include "account/exchange.h"
#include "account/reply_text.h"
#include "online/reply.h"
#include "online/reply_pieces.h"
#include "online/online_utility.h"
#include "online/records.h"
#include "platform/log.h"
#include "kit/deployment.h"
#include "kit/menu_kit.h"
#include "account/account_screens.h"
#include "online/online_settings.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<AccountSession> AccountSession::Instance;
namespace {
struct UpdateShown {
  bool shown = false;
};
}  // namespace

bool& AccountSession::lastLogin(px::Engine& engine) { return engine.local<UpdateShown>().shown; }
int AccountSession::versionCode = OnlineUtility::kVersionCode;

void AccountSession::awake() { Instance.offer(this); }

void AccountSession::LoadUserID() {
  px::Engine& engine = this->engine();
  px::Settings& s = engine.settings();
  std::string userName = s.getString(keys::kUsername, "0");
  if (userName == "0") {
    userName = "User";
    const std::string letters = kNameLetters;
    for (int i = 0; i < 7; ++i) userName += letters[static_cast<std::size_t>(engine.random().range(0, 52))];
    // Stored before any request, so a reply that never comes cannot leave two names in use.
    s.setString(keys::kUsername, userName);
  }
  if (UIVelora* v = home.get()) v->ShowStoredUser();

  const std::string deviceID = GetDeviceID();
  if (deviceID.empty()) {
    px::log::line("No device identifier: not signing in this visit");
    return;
  }
  if (s.getInt(keys::kUserRegistered, 0) != 0) startRoutine(Login(userName, deviceID));
  else startRoutine(RegisterUser(userName, deviceID));
}

std::string AccountSession::GetDeviceID() { return account::deviceId(engine()); }

// The request carries the device identifier, so neither routine logs its URL.
px::Routine AccountSession::RegisterUser(std::string userName, std::string deviceID) {
  const px::HttpResult r = co_await account::send(engine(), OnlineUtility::of(engine()).Register(userName, deviceID, market));
  if (!r.ok) {
    px::log::line("Register failed: " + r.error);
    co_return;
  }
  px::log::line("Register reply: " + r.body);
  if (r.body == "NameTaken" || r.body == "InvalidName") {
    // The stored name stays and is sent again next time, unless the player picks another.
    if (px::Text* t = accountNoticeText.get()) t->text = r.body == "NameTaken" ? kNameTakenText : kNameInvalidText;
    px::setShown(accountNotice, true);
    co_return;
  }
  if (classifyReply(r.body).kind != ReplyKind::RegisterSuccess) co_return;
  engine().settings().setInt(keys::kUserRegistered, 1);
  const auto gift = secondPieceAsInt(r.body);
  if (!gift) {
    px::log::line("Register reply without a gift number");
    co_return;
  }
  AddGiftCoin(*gift, Gift::SignUp);
}

px::Routine AccountSession::Login(std::string userName, std::string deviceID) {
  const std::string url = OnlineUtility::of(engine()).Login(userName, deviceID, versionCode, coins::stored(engine().settings()),
                                               progress::maxLevel(engine().settings()), market);
  const px::HttpResult r = co_await account::send(engine(), url);
  if (!r.ok && r.status == 410) {
    // The account moved to another device with its transfer code. As after a lost account this device
    // starts anew, under a new name (the old one is the other device's now), and keeps what it has played.
    px::log::line("Login: the account has moved to another device; starting a new one");
    engine().settings().setString(keys::kUsername, "0");
    engine().settings().setInt(keys::kUserRegistered, 0);
    if (px::Text* t = accountNoticeText.get()) t->text = kMovedText;
    px::setShown(accountNotice, true);
    LoadUserID();
    co_return;
  }
  if (!r.ok && r.status == 403) {
    // The server does not know this name from this device (its store was lost, or the sign-up
    // never reached it): sign up again under the same name.
    px::log::line("Login refused: signing up again");
    engine().settings().setInt(keys::kUserRegistered, 0);
    startRoutine(RegisterUser(userName, deviceID));
    co_return;
  }
  if (!r.ok) {
    px::log::line("Login failed: " + r.error);
    co_return;
  }
  const std::string& body = r.body;
  px::log::line("Login reply: " + body);
  const ReplyKind kind = classifyReply(body).kind;
  if (kind == ReplyKind::UpdateNotif) {
    co_await px::WaitSeconds{kUpdateNotifPause};
    wire::JsonLoginResponse record;
    if (std::string why; readRecord(body, record, why) != RecordRead::Read) {
      px::log::line("Login update record unreadable (" + why + ")");
      co_return;
    }
    CheckUpdateResult(record);
    AddGiftCoin(record.gift_coin);
  } else if (kind == ReplyKind::NoUpdate) {
    const auto gift = secondPieceAsInt(body);
    if (!gift) {
      px::log::line("Login reply without a gift number");
      co_return;
    }
    AddGiftCoin(*gift);
  }
}

std::string AccountSession::giftText(Gift kind, std::int64_t coins) {
  const char* what = kind == Gift::SignUp ? "هدیه ثبت‌نام" : kind == Gift::Update ? "هدیه نسخه جدید" : "هدیه روزانه";
  return std::string(what) + ": " + std::to_string(coins) + " سکه!";
}

void AccountSession::announceGift(Gift kind, std::int64_t coins) {
  if (px::Text* t = giftNoticeText.get()) t->text = giftText(kind, coins);
  px::setShown(giftNotice, true);
  cancelInvoke("HideGiftNotice");
  invoke("HideGiftNotice", kGiftNoticeSeconds, [this] { px::setShown(giftNotice, false); });
}

void AccountSession::AddGiftCoin(std::int64_t gift_coin, Gift kind) {
  if (gift_coin != 0) {
    px::Settings& s = engine().settings();
    const std::int64_t before = coins::stored(s);
    coins::addToStored(s, gift_coin);
    // What arrived, which a full wallet may make less than the gift.
    if (const std::int64_t arrived = coins::stored(s) - before; arrived > 0) announceGift(kind, arrived);
    if (UIVelora* v = home.get()) {
      if (px::GameObject* b = v->spinnerBTN.get()) b->setActive(true);
    }
    UIVelora::haveGift(engine()) = true;
  }
  showCoins();
}

void AccountSession::showCoins() {
  UIVelora* v = home.get();
  if (!v) return;
  if (px::Text* t = v->coinText.get()) t->text = std::to_string(v->getCoins());
}

void AccountSession::CheckUpdateResult(const wire::JsonLoginResponse& jr) {
  if (versionCode >= jr.version_code || lastLogin(engine())) return;
  px::log::line("Update Needed!");
  menu::playSound(engine(), "ReceiveMessage");
  if (px::GameObject* p = updatePannel.get()) p->setActive(true);
  if (px::Text* t = updateMSG.get()) t->text = jr.msg;
  if (px::Text* t = updateCoin.get()) t->text = std::to_string(jr.coin);
  if (jr.optional == 0) {
    if (px::GameObject* b = closeUpdateBTN.get()) b->setActive(false);
  }
  px::Settings& s = engine().settings();
  // This build's number, not the server's: the newer build pays the promise when it sees a lower one.
  s.setInt("version_code", versionCode);
  s.setInt("coinAfterUpdate", coins::addClamped(0, jr.coin));
  lastLogin(engine()) = true;
}

void AccountSession::checkUpdateForCoin() {
  px::Settings& s = engine().settings();
  const int promised = s.getInt("coinAfterUpdate", 0);
  if (s.getInt("version_code", 0) >= versionCode || promised < 1) return;
  menu::playSound(engine(), "Coin");
  const std::int64_t before = coins::stored(s);
  coins::addToStored(s, promised);
  s.setInt("coinAfterUpdate", 0);
  s.setInt("version_code", versionCode);
  showCoins();
  if (const std::int64_t arrived = coins::stored(s) - before; arrived > 0) announceGift(Gift::Update, arrived);
}

void AccountSession::AccountNotice_click() {
  menu::playSound(engine(), "Tap");
  menu::switchTo(engine(), screens::kProfile);
}

void AccountSession::CloseUpdatePanel_click() {
  menu::playSound(engine(), "Tap");
  if (px::Animator* a = updatePanelAnimation.get()) a->setBool("goDown", true);
  invoke("HideUpdatePanel", kHidePanelDelay, [this] { HideUpdatePanel(); });
}

void AccountSession::Update_click() {
  menu::playSound(engine(), "Tap");
  engine().system().openUrl(Deployment::current().storeUrl);
}

void AccountSession::HideUpdatePanel() {
  if (px::GameObject* p = updatePannel.get()) p->setActive(false);
}

void installAccountSide() {
  UIVelora::account.LoadUserID = [](UIVelora& v) { buildAccountSession(v.engine(), v).LoadUserID(); };
  UIVelora::account.checkUpdateForCoin = [](UIVelora& v) {
    if (AccountSession* s = AccountSession::Instance.get(v.engine()); s && s->home.get() == &v) s->checkUpdateForCoin();
  };
}

}  // namespace pellix
