#pragma once
// The developer test screen: asks the server's test endpoint every 1.5 seconds and shows the two
// values of its reply, for the server as a whole or, after one of its two buttons, for one fixed
// player. Opened by its screen name only, never from the player's menus.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine.h"
#include "platform/widgets.h"

namespace pellix {

class UITestGame : public px::Component {
 public:
  static px::Registration<UITestGame> Instance;

  static constexpr double kPoll = 1.5;
  static constexpr const char* kTitle = "آزمایش سرور";
  static constexpr const char* kWholeServer = "کل سرور";
  static constexpr const char* kFirstLabel = "مقدار اول";
  static constexpr const char* kSecondLabel = "مقدار دوم";
  static constexpr const char* kAskingText = "در حال پرسیدن ...";
  static constexpr const char* kFailedText = "درخواست ناموفق بود";
  static constexpr const char* kUnusableText = "پاسخ دو مقدار ندارد";
  static constexpr const char* kNoValue = "-";
  static inline const px::Color kFailureColor = px::Color::bytes(105, 12, 12);
  static inline const px::Color kInk = px::Color::bytes(43, 43, 43);

  // Settings of the screen: the player each button asks for.
  std::string playerName1 = "player_a";
  std::string playerName2 = "player_b";

  px::Ref<px::Text> subjectText;
  px::Ref<px::Text> firstValue;
  px::Ref<px::Text> secondValue;
  px::Ref<px::Text> statusText;
  // The failure as the HTTP client tells it (Latin text), on a line of its own.
  px::Ref<px::Text> detailText;
  px::Ref<px::Text> player1Caption;
  px::Ref<px::Text> player2Caption;

  void awake() override;
  void start() override;
  void onDestroy() override;

  void Player1_click();
  void Player2_click();
  // One tick of the repeating poll: asks for the player asked for now.
  void AskServer();
  px::Routine TestGame(std::string playerName);

  // The player the poll asks for; "" asks about the server as a whole.

 private:
  void askFor(const std::string& playerName);
  void show(const std::string& first, const std::string& second, const std::string& status,
            const std::string& detail, px::Color color);
  void fail(const std::string& status, const std::string& detail);

  std::string asked_;
  bool failing_ = false;   // the last reply was a failure: logged once per run of failures
};

// The two values of a test reply, its first and second "|" pieces; nothing without a "|".
std::optional<std::pair<std::string, std::string>> testGameValues(std::string_view reply);

// Builds the test screen into the engine's current screen.
UITestGame& buildTestGameScreen(px::Engine& engine);

}  // namespace pellix
