#include "account/ui_leaderboard.h"

#include "account/exchange.h"
#include "account/reply_text.h"
#include "kit/scroll_list.h"
#include "online/online_utility.h"
#include "online/reply.h"
#include "online/records.h"
#include "online/wire.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "kit/menu_kit.h"
#include "shell/ui_velora.h"
#include "shell/shell_screens.h"
#include "shell/shell_settings.h"

namespace pellix {

px::Registration<UILeaderBoard> UILeaderBoard::Instance;

void UILeaderBoard::awake() { Instance.offer(this); }

void UILeaderBoard::start() { LoadUserID(); }

void UILeaderBoard::LoadUserID() {
  px::Settings& s = engine().settings();
  userName = s.getString(keys::kUsername, "0");
  selectedAvatar = s.getInt(keys::kAvatar, 0);
  if (px::Text* t = userNameText.get()) t->text = userName;
  if (px::Image* img = profilePic.get()) {
    if (auto pic = avatarPicture(selectedAvatar, true)) img->picture = *pic;
  }
  startRoutine(LoadLeaderBoard(std::string(wire::kToday), userName));
}

void UILeaderBoard::TodayBtnClick() {
  menu::playSound(engine(), "Tap");
  startRoutine(LoadLeaderBoard(std::string(wire::kToday), userName));
}

void UILeaderBoard::YesterdayBtnClick() {
  menu::playSound(engine(), "Tap");
  startRoutine(LoadLeaderBoard(std::string(wire::kYesterday), userName));
}

void UILeaderBoard::TotalBtnClick() {
  menu::playSound(engine(), "Tap");
  startRoutine(LoadLeaderBoard(std::string(wire::kTotal), userName));
}

void UILeaderBoard::Back_click() {
  menu::playSound(engine(), "Tap");
  menu::switchTo(engine(), screens::kHome);
}

void UILeaderBoard::clearRows() {
  px::GameObject* content = scrolContent.get();
  if (!content) return;
  const auto& rows = content->children();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!(*it)->destroyed()) engine().destroy(**it);
  }
}

void UILeaderBoard::selectTab(const std::string& type) {
  selectedType = type;
  const struct {
    const px::ObjRef* tab;
    std::string_view type;
  } tabs[] = {{&todayTab, wire::kToday}, {&yesterdayTab, wire::kYesterday}, {&totalTab, wire::kTotal}};
  for (const auto& t : tabs) {
    px::GameObject* g = t.tab->get();
    px::Image* img = g ? g->getComponent<px::Image>() : nullptr;
    if (!img) continue;
    const bool on = t.type == type;
    img->picture = on ? kSelectedTabPicture : kTabPicture;
    // The others step back a little, so the chosen period stands out on every background.
    img->color = on ? px::Color{1, 1, 1, 1} : px::Color{0.82f, 0.84f, 0.9f, 0.9f};
    g->setLocalScale(on ? px::Vec3{1.06f, 1.06f, 1} : px::Vec3{1, 1, 1});
    // White reads on the blue tabs, dark on the orange one.
    for (px::GameObject* child : g->children()) {
      if (auto* text = child->getComponent<px::Text>()) {
        text->color = on ? px::Color::bytes(43, 43, 43) : px::Color::bytes(255, 255, 255);
      }
    }
  }
}

px::Routine UILeaderBoard::LoadLeaderBoard(std::string type, std::string user) {
  clearRows();
  selectTab(type);
  px::setShown(emptyText, false);
  const std::uint64_t request = ++latestRequest_;
  const std::string url = OnlineUtility::of(engine()).LeaderBoard(type, user);
  px::log::line("Leaderboard request: " + url);
  const px::HttpResult r = co_await account::send(engine(), url);
  co_await px::WaitSeconds{kReplyPause};
  if (request != latestRequest_) {
    px::log::line("Leaderboard reply for " + type + " dropped: a later request is pending");
    co_return;
  }
  if (px::Text* m = msg.get()) m->gameObject().setActive(true);
  if (!r.ok) {
    px::log::line("Leaderboard failed: " + r.error);
    if (px::Text* m = msg.get()) m->text = kError;
    co_return;
  }
  px::log::line("Leaderboard reply: " + r.body);
  if (classifyReply(r.body).kind != ReplyKind::LeaderBoard) {
    if (px::Text* m = msg.get()) m->text = r.body;
    co_return;
  }
  wire::JsonLeaderBoardResponse record;
  std::string why;
  switch (readRecord(r.body, record, why)) {
    case RecordRead::NotAnObject: px::log::line("Leaderboard record unreadable"); co_return;
    case RecordRead::WrongType:
      // Refused as a failed request is.
      px::log::line("Leaderboard record refused (" + why + ")");
      if (px::Text* m = msg.get()) m->text = kError;
      co_return;
    case RecordRead::Read: break;
  }
  if (px::Text* t = myScore.get()) t->text = record.userScore;
  ShowBoard(record.board);
}

void UILeaderBoard::ShowBoard(const std::string& board) {
  px::Engine& engine = this->engine();
  px::GameObject* content = scrolContent.get();
  const std::vector<std::string> pieces = px::utf8::split(board, "|");
  // A board without rows says so in one line, for the period on show.
  if (px::Text* e = emptyText.get()) {
    e->text = selectedType == wire::kYesterday ? kEmptyYesterday : selectedType == wire::kTotal ? kEmptyTotal
                                                                                               : kEmptyToday;
  }
  px::setShown(emptyText, pieces.size() < 2);
  // The piece after the last "|" is not a row.
  for (std::size_t i = 0; content && i + 1 < pieces.size(); ++i) {
    const px::Prefab& templ = i == 0 ? item1 : i == 1 ? item2 : i == 2 ? item3 : item;
    const std::vector<std::string> fields = px::utf8::split(pieces[i], ",");
    px::GameObject& row = engine.instantiate(templ, content);
    if (fields[0] == userName) {
      if (px::Image* img = row.getComponent<px::Image>()) img->color = kOwnRowTint;
    }
    if (px::GameObject* g = row.findChild("Counter")) {
      if (px::Text* t = g->getComponent<px::Text>()) t->text = std::to_string(i + 1);
    }
    if (px::GameObject* g = row.findChild("Title")) {
      if (px::Text* t = g->getComponent<px::Text>()) t->text = fields[0];
    }
    const auto avatar = fields.size() > 1 ? account::avatarIndex(fields[1]) : std::nullopt;
    if (!avatar) {
      px::log::line("Leaderboard row " + std::to_string(i + 1) + " without a valid avatar: list ends there");
      break;
    }
    if (px::GameObject* g = row.findChild("Avatar")) {
      if (px::Image* img = g->getComponent<px::Image>()) img->picture = UIVelora::avatars[*avatar];
    }
    if (fields.size() < 3) {
      px::log::line("Leaderboard row " + std::to_string(i + 1) + " without a score: list ends there");
      break;
    }
    if (px::GameObject* g = row.findChild("Score")) {
      if (px::Text* t = g->getComponent<px::Text>()) t->text = fields[2];
    }
  }
  if (px::GameObject* c = contentScrol.get()) {
    px::Vec3 p = c->localPosition();
    p.y = kListStartY;
    c->setLocalPosition(p);
  }
  if (content && content->parent()) {
    if (auto* list = content->parent()->getComponent<ScrollList>()) list->relayout();
  }
}

}  // namespace pellix
