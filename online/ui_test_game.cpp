#include "online/ui_test_game.h"

#include "kit/menu_kit.h"
#include "online/online_utility.h"
#include "platform/log.h"

namespace pellix {

px::Registration<UITestGame> UITestGame::Instance;

namespace {
constexpr const char* kPollTimer = "AskServer";
}  // namespace

std::optional<std::pair<std::string, std::string>> testGameValues(std::string_view reply) {
  const auto bar = reply.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view second = reply.substr(bar + 1);
  second = second.substr(0, second.find('|'));
  return std::pair{std::string(reply.substr(0, bar)), std::string(second)};
}

void UITestGame::awake() { Instance.offer(this); }

void UITestGame::onDestroy() {
  Instance.clear(this);
}

void UITestGame::start() {
  if (px::Text* t = player1Caption.get()) t->text = playerName1;
  if (px::Text* t = player2Caption.get()) t->text = playerName2;
  askFor("");
}

void UITestGame::Player1_click() {
  menu::playSound(engine(), "Tap");
  askFor(playerName1);
}

void UITestGame::Player2_click() {
  menu::playSound(engine(), "Tap");
  askFor(playerName2);
}

void UITestGame::askFor(const std::string& playerName) {
  asked_ = playerName;
  if (px::Text* t = subjectText.get()) t->text = playerName.empty() ? kWholeServer : playerName;
  // The values on screen belong to the last subject: they go until this one's reply comes.
  show(kNoValue, kNoValue, kAskingText, "", kInk);
  // Restarted so the new subject is asked at once and then every 1.5 s.
  cancelInvoke(kPollTimer);
  invokeRepeating(kPollTimer, 0.0, kPoll, [this] { AskServer(); });
}

void UITestGame::AskServer() { startRoutine(TestGame(asked_)); }

px::Routine UITestGame::TestGame(std::string playerName) {
  px::HttpClient* http = engine().http();
  if (!http) {
    fail(kFailedText, "no HTTP client in this run");
    co_return;
  }
  const px::HttpResult result = co_await http->get(OnlineUtility::of(engine()).TestGame(playerName));
  // A reply about a subject the screen no longer asks for would show under the wrong name.
  if (playerName != asked_) co_return;
  if (!result.ok) {
    fail(kFailedText, result.status ? "HTTP " + std::to_string(result.status) : result.error);
    co_return;
  }
  const auto values = testGameValues(result.body);
  if (!values) {
    fail(kUnusableText, "a reply without \"|\"");
    co_return;
  }
  if (failing_) px::log::line("Test screen: the server answers again");
  failing_ = false;
  show(values->first, values->second, "", "", kInk);
}

void UITestGame::show(const std::string& first, const std::string& second, const std::string& status,
                      const std::string& detail, px::Color color) {
  if (px::Text* t = firstValue.get()) t->text = first;
  if (px::Text* t = secondValue.get()) t->text = second;
  for (px::Text* t : {statusText.get(), detailText.get()}) {
    if (t) t->color = color;
  }
  if (px::Text* t = statusText.get()) t->text = status;
  if (px::Text* t = detailText.get()) t->text = detail;
}

void UITestGame::fail(const std::string& status, const std::string& detail) {
  if (!failing_) px::log::line("Test screen: " + detail);
  failing_ = true;
  show(kNoValue, kNoValue, status, detail, kFailureColor);
}

// ---------------------------------------------------------------------------------------------
// Layout: the title, the subject asked about, a card with the two values, the status line, and
// the two player buttons at the bottom.

UITestGame& buildTestGameScreen(px::Engine& engine) {
  const px::Color ink = UITestGame::kInk;
  menu::background(engine, "home_bg", px::Color::bytes(250, 236, 205));
  px::GameObject& root = engine.createObject("TestGame");
  auto& ui = root.addComponent<UITestGame>();
  UITestGame* u = &ui;

  px::GameObject& ribbon = menu::image(engine, &root, "TitleRibbon", {0, 3.85f, 0}, {3.8f, 0.95f}, "ribbon",
                                       px::Color::bytes(230, 90, 90));
  menu::text(engine, &ribbon, "Title", {0, 0.08f, 0}, {3.2f, 0.7f}, UITestGame::kTitle, 52, menu::kWhite).bold =
      true;
  ui.subjectText = &menu::text(engine, &root, "subjectText", {0, 2.75f, 0}, {4.6f, 0.7f}, "", 44, ink);
  ui.subjectText->bold = true;

  menu::image(engine, &root, "Card", {0, 1.05f, 0}, {4.8f, 2.5f}, "panel", menu::kCream);
  const struct {
    const char* name;
    const char* label;
    float y;
    px::Ref<px::Text>* value;
  } rows[] = {{"firstValue", UITestGame::kFirstLabel, 1.6f, &ui.firstValue},
              {"secondValue", UITestGame::kSecondLabel, 0.5f, &ui.secondValue}};
  for (const auto& row : rows) {
    // Label on the right, value on the left: the screen reads right to left.
    px::Text& label = menu::text(engine, &root, std::string(row.name) + "Label", {1.05f, row.y, 0}, {2.0f, 0.6f},
                                 row.label, 36, ink);
    label.align = px::Align::Right;
    px::Text& value = menu::text(engine, &root, row.name, {-1.0f, row.y, 0}, {2.1f, 0.7f}, UITestGame::kNoValue,
                                 48, ink);
    value.bold = true;
    *row.value = &value;
  }
  ui.statusText = &menu::text(engine, &root, "statusText", {0, -0.55f, 0}, {5.0f, 0.5f}, "", 32, ink);
  ui.detailText = &menu::text(engine, &root, "detailText", {0, -1.15f, 0}, {5.2f, 0.6f}, "", 24, ink);
  ui.detailText->wrap = true;

  const struct {
    const char* handler;
    float y;
    void (UITestGame::*click)();
    px::Ref<px::Text>* caption;
  } buttons[] = {{"Player1_click", -2.3f, &UITestGame::Player1_click, &ui.player1Caption},
                 {"Player2_click", -3.6f, &UITestGame::Player2_click, &ui.player2Caption}};
  for (const auto& b : buttons) {
    auto click = b.click;
    px::GameObject& button = menu::button(engine, &root, b.handler, {0, b.y, 0}, {3.6f, 1.0f}, "button_blue",
                                          px::Color::bytes(70, 130, 220), b.handler, [u, click] { (u->*click)(); });
    px::Text& caption = menu::text(engine, &button, "Caption", {0, 0.04f, 0}, {3.2f, 0.7f}, "", 40, menu::kWhite);
    caption.bold = true;
    *b.caption = &caption;
  }
  addSharedLayout(engine);
  return ui;
}

}  // namespace pellix
