// The leaderboard screen's layout: header with the viewer's avatar, name and score, the three
// period tabs, the message label and the dragged list with its four row designs.
#include "kit/scroll_list.h"
#include "account/ui_leaderboard.h"
#include "kit/menu_kit.h"
#include "kit/sound_manager.h"
#include "kit/transition_page.h"
#include "shell/ui_velora.h"

namespace pellix {

namespace {
using menu::kWhite;
using menu::kDark;
using menu::kCream;
constexpr float kRowPitch = 1.0f;
constexpr float kRowWidth = 5.1f;

// A row: its own image (which the viewer's tint replaces), rank, avatar, name and score. The
// first three ranks carry a medal of their colour.
px::Prefab rowTemplate(const std::string& name, px::Color back, px::Color medal, bool hasMedal) {
  return px::Prefab{name, [back, medal, hasMedal](px::GameObject& root) {
                      px::Engine& e = root.engine();
                      root.size = {kRowWidth, kRowPitch * 0.9f};
                      auto& img = root.addComponent<px::Image>();
                      img.color = back;
                      img.cornerRadius = 0.25f;
                      if (hasMedal) {
                        px::GameObject& m =
                            menu::image(e, &root, "Medal", {2.15f, 0, 0}, {0.72f, 0.72f}, "icon_star", medal);
                        m.getComponent<px::Image>()->color = medal;
                      }
                      auto& counter = menu::text(e, &root, "Counter", {2.15f, 0.02f, 0}, {0.7f, 0.6f}, "", 34,
                                                 hasMedal ? kWhite : kDark);
                      counter.bold = true;
                      px::GameObject& avatar = e.createObject("Avatar", &root);
                      avatar.setLocalPosition({1.35f, 0, 0});
                      avatar.size = {0.72f, 0.72f};
                      avatar.addComponent<px::Image>().color = px::Color::bytes(255, 255, 255, 255);
                      auto& title = menu::text(e, &root, "Title", {-0.05f, 0.02f, 0}, {2.0f, 0.6f}, "", 32, kDark);
                      title.align = px::Align::Right;
                      auto& score = menu::text(e, &root, "Score", {-1.85f, 0.02f, 0}, {1.2f, 0.6f}, "", 34, kDark);
                      score.bold = true;
                    }};
}

px::GameObject& tab(px::Engine& engine, const std::string& name, float x, const std::string& caption,
                    const std::string& handler, std::function<void()> fn) {
  px::GameObject& b = menu::button(engine, nullptr, name, {x, 1.85f, 0}, {1.7f, 0.75f}, "button_blue",
                                   px::Color::bytes(70, 140, 230), handler, std::move(fn));
  menu::text(engine, &b, name + "Text", {0, 0.04f, 0}, {1.5f, 0.55f}, caption, 36, kWhite).bold = true;
  return b;
}
}  // namespace

UILeaderBoard& buildLeaderBoardScreen(px::Engine& engine) {
  addSoundManager(engine);
  menu::background(engine, "home_bg", px::Color::bytes(96, 72, 170));

  px::GameObject& controllerObj = engine.createObject("UILeaderBoard");
  auto& ui = controllerObj.addComponent<UILeaderBoard>();
  UILeaderBoard* c = &ui;

  menu::asBack(menu::button(engine, nullptr, "Back", {2.3f, 4.4f, 0}, {0.8f, 0.8f}, "button_round_red",
                            px::Color::bytes(220, 70, 60), "Back_click", [c] { c->Back_click(); }, "icon_back"));
  px::GameObject& ribbon =
      menu::image(engine, nullptr, "TitleRibbon", {0, 4.4f, 0}, {3.4f, 0.85f}, "ribbon", px::Color::bytes(230, 90, 80));
  menu::text(engine, &ribbon, "Title", {0, 0.05f, 0}, {2.8f, 0.6f}, "جدول لیگ", 44, kWhite).bold = true;

  // The viewer's card.
  px::GameObject& card = menu::image(engine, nullptr, "MyCard", {0, 3.05f, 0}, {5.1f, 1.45f}, "", kCream);
  px::GameObject& pic = engine.createObject("profilePic", &card);
  pic.setLocalPosition({1.85f, 0, 0});
  pic.size = {1.1f, 1.1f};
  ui.profilePic = &pic.addComponent<px::Image>();
  ui.profilePic->picture = UIVelora::avatars[0];
  ui.userNameText = &menu::text(engine, &card, "userNameText", {0.1f, 0.25f, 0}, {2.4f, 0.55f}, "", 36, kDark);
  ui.userNameText->align = px::Align::Right;
  ui.userNameText->bold = true;
  auto& scoreCaption = menu::text(engine, &card, "myScoreCaption", {0.35f, -0.3f, 0}, {1.9f, 0.5f}, "امتیاز شما:", 30, kDark);
  scoreCaption.align = px::Align::Right;
  ui.myScore = &menu::text(engine, &card, "myScore", {-1.5f, -0.3f, 0}, {1.4f, 0.5f}, "", 34, kDark);
  ui.myScore->bold = true;

  // Tabs, right to left: today, yesterday, all time.
  ui.todayTab = &tab(engine, "TodayBtn", 1.75f, "امروز", "TodayBtnClick", [c] { c->TodayBtnClick(); });
  ui.yesterdayTab = &tab(engine, "YesterdayBtn", 0, "دیروز", "YesterdayBtnClick", [c] { c->YesterdayBtnClick(); });
  ui.totalTab = &tab(engine, "TotalBtn", -1.75f, "کل", "TotalBtnClick", [c] { c->TotalBtnClick(); });

  ui.msg = &menu::text(engine, nullptr, "msg", {0, 1.1f, 0}, {5.2f, 0.55f}, "", 30, kDark);
  ui.msg->wrap = true;
  ui.msg->gameObject().setActive(false);
  ui.emptyText = &menu::text(engine, nullptr, "emptyBoard", {0, 0.2f, 0}, {5.0f, 0.6f}, "", 32, kWhite);
  ui.emptyText->bold = true;
  ui.emptyText->gameObject().setActive(false);

  // The list: a view from just under the message down to the bottom of the screen.
  px::GameObject& view = engine.createObject("ScrollView");
  view.setLocalPosition({0, -2.0f, 0});
  view.size = {kRowWidth, 5.8f};
  auto& list = view.addComponent<ScrollList>();
  list.rowPitch = kRowPitch;
  px::GameObject& content = engine.createObject("scrolContent", &view);
  content.setLocalPosition({0, list.startOffset(), 0});
  list.content = &content;
  ui.scrolContent = &content;
  ui.contentScrol = &content;

  ui.item1 = rowTemplate("item1", px::Color::bytes(255, 214, 90), px::Color::bytes(214, 150, 20), true);
  ui.item2 = rowTemplate("item2", px::Color::bytes(222, 226, 235), px::Color::bytes(150, 160, 175), true);
  ui.item3 = rowTemplate("item3", px::Color::bytes(240, 190, 150), px::Color::bytes(180, 110, 60), true);
  ui.item = rowTemplate("item", kCream, kCream, false);

  addFadeOverlay(engine);
  return ui;
}

}  // namespace pellix
