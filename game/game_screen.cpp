#include "game/game_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "board/palette.h"
#include "board/tracing.h"
#include "board/verdict.h"
#include "game/bonus_words_panel.h"
#include "game/first_word_guide.h"
#include "game/game_manager.h"
#include "game/offline_manager.h"
#include "kit/menu_kit.h"
#include "platform/tween.h"

namespace pellix {
namespace {

// Board cells and letter buttons are scaled by the controller (cells by up to 100, buttons by
// 130), so their templates are small and their texts' font sizes tiny in turn.
constexpr float kCellUnit = 0.0064f;
constexpr float kButtonUnit = 0.0066f;
constexpr float kWheelRadius = 1.22f;
constexpr px::Vec3 kWheelCentre{0, -3.0f, 0};
constexpr int kLargestWheel = 8;

// Drawing layers.
constexpr int kBackLayer = -10;
constexpr int kHudLayer = 5;
constexpr int kGuideLayer = 8;
constexpr int kPanelLayer = 20;

const px::Color kInk = px::Color::bytes(43, 43, 43);
const px::Color kLight = px::Color::bytes(255, 255, 255);

px::GameObject& node(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec3 pos, px::Vec2 size = {}) {
  px::GameObject& g = e.createObject(name, parent);
  g.setLocalPosition(pos);
  g.size = size;
  return g;
}

px::Image& image(px::GameObject& g, const std::string& picture, int order = 0) {
  auto& i = g.addComponent<px::Image>();
  i.picture = picture;
  i.color = menu::pictureTint(picture);
  i.sortingOrder = order;
  return i;
}

px::Text& text(px::GameObject& g, const std::string& s, float fontSize, px::Color color, bool bold = false) {
  auto& t = g.addComponent<px::Text>();
  t.text = s;
  t.fontSize = fontSize;
  t.color = color;
  t.bold = bold;
  return t;
}

// A hidden cell shows no letter, so it has no text child: a board is rebuilt at every change.
px::Prefab cellPrefab(const std::string& name, const std::string& picture, bool withLetter = true) {
  return {name, [picture, withLetter](px::GameObject& root) {
            root.size = {kCellUnit, kCellUnit};
            image(root, picture);
            if (!withLetter) return;
            px::GameObject& label = node(root.engine(), "Letter", &root, {0, 0.0003f, 0}, {kCellUnit, kCellUnit});
            text(label, "", 0.44f, kInk, true);
          }};
}

px::Prefab letterButtonPrefab() {
  return {"LetterBTN", [](px::GameObject& root) {
            px::Engine& e = root.engine();
            root.tag = "Character";
            root.size = {kButtonUnit, kButtonUnit};
            root.setLocalScale({130, 130, 0});
            image(root, "letter_button");
            auto& area = root.addComponent<px::TriggerArea>();
            // Smaller than the picture, so a straight drag between two letters misses the ones beside it.
            area.radius = 0.0022f;
            px::GameObject& label = node(e, "Letter", &root, {0, 0.0004f, 0}, {kButtonUnit, kButtonUnit});
            text(label, "", 0.42f, kInk, true);
          }};
}

// The layout for n letters: the layout object is the top point, the others follow clockwise.
px::Prefab circlePrefab(int n) {
  return {"Circle_" + std::to_string(n), [n](px::GameObject& root) {
            px::Engine& e = root.engine();
            for (int k = 1; k < n; ++k) {
              const float a = 2.f * px::kPi * static_cast<float>(k) / static_cast<float>(n);
              node(e, "Point_" + std::to_string(k), &root,
                   {kWheelRadius * std::sin(a), kWheelRadius * std::cos(a) - kWheelRadius, 0});
            }
          }};
}

px::Prefab coinPrefab() {
  return {"Coin", [](px::GameObject& root) {
            root.size = {0.34f, 0.34f};
            image(root, "coin");
          }};
}

// A modal panel: a dimmed backdrop that takes the pointer (and so the presses and the focus ring),
// and a card in the middle.
struct Panel {
  px::GameObject* root;
  px::GameObject* card;
  px::Animator* animator;
};

Panel panel(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec2 cardSize, float cardY) {
  px::GameObject& root = node(e, name, parent, {0, 0, 0}, {5.7f, 10.2f});
  auto& back = image(root, "", kPanelLayer);
  back.color = {0, 0, 0, 0.45f};
  back.raycastTarget = true;
  px::GameObject& card = node(e, name + "Card", &root, {0, cardY, 0}, cardSize);
  image(card, "panel");
  auto& anim = root.addComponent<px::Animator>();
  // "goDown" sends the card off the bottom. Its owner hides the panel a second later; the card
  // is back home just after that, unseen, ready for the next showing.
  px::ObjRef cardRef(&card);
  const px::Vec3 home{0, cardY, 0};
  anim.onBool("goDown", [cardRef, home](bool down) {
    px::GameObject* c = cardRef.get();
    if (!c) return;
    if (!down) {
      c->setLocalPosition(home);
      return;
    }
    px::TweenSystem& tw = c->engine().tweens();
    tw.moveLocal(*c, {home.x, home.y - 10, 0}, 0.8).setEase(px::Ease::InBack);
    tw.value(*c, 0, 1, 1.05, [](float) {}).onComplete([cardRef, home] {
      if (px::GameObject* g = cardRef.get()) g->setLocalPosition(home);
    });
  });
  root.setActive(false);
  return {&root, &card, &anim};
}

px::GameObject& ribbon(px::Engine& e, px::GameObject* card, const std::string& title, float y) {
  px::GameObject& r = node(e, "Ribbon", card, {0, y, 0}, {4.2f, 0.95f});
  image(r, "ribbon");
  px::GameObject& t = node(e, "Title", &r, {0, 0.08f, 0}, {3.4f, 0.6f});
  text(t, title, 40, kLight, true);
  return r;
}

}  // namespace

GameScreenLayout buildGameScreen(px::Engine& engine, GameMode mode) {
  GameScreenLayout L;
  px::GameObject& root = node(engine, "GameScreen", nullptr, {0, 0, 0});
  L.root = &root;
  auto& gm = root.addComponent<GameManager>();
  L.game = &gm;
  auto& palette = root.addComponent<MyColors>();
  auto& holder = root.addComponent<OfflineManager>();
  holder.game = &gm;
  if (mode == GameMode::Daily) holder.mode = "Daily";

  // Backgrounds, one shown per level start in turn.
  px::GameObject& backs = node(engine, "Backgrounds", &root, {0, 0, 0});
  for (int i = 0; i < 4; ++i) {
    px::GameObject& b = node(engine, "Background_" + std::to_string(i), &backs, {0, 0, 0}, {5.625f, 10});
    image(b, "game_bg_" + std::to_string(i), kBackLayer);
    b.setActive(false);
    palette.backgrounds.emplace_back(&b);
  }

  // Top bar: back and settings on the left, the level caption, the coin counter on the right.
  px::GameObject& hud = node(engine, "HUD", &root, {0, 0, 0});
  L.hud = &hud;
  // Flush with the top edge of the view (5 units up).
  px::GameObject& top = node(engine, "TopBar", &hud, {0, 4.55f, 0}, {5.625f, 0.9f});
  auto& topImg = image(top, "", kHudLayer);
  topImg.color = {1, 1, 1, 0.35f};
  L.backAnchor = &node(engine, "BackAnchor", &top, {-2.33f, 0, 0}, {0.72f, 0.72f});
  L.settingsAnchor = &node(engine, "SettingsAnchor", &top, {-1.53f, 0, 0}, {0.72f, 0.72f});
  // The daily puzzle has nothing to do with the level map: no way there, on the bar or the win panel.
  const bool daily = mode == GameMode::Daily;
  if (!daily) L.levelMapAnchor = &node(engine, "LevelMapAnchor", &top, {-0.73f, 0, 0}, {0.72f, 0.72f});
  // The caption fills the gap between its left neighbour (the level map's button, or settings)
  // and the coin box, and a long one ("مرحله 3495" at the larger text size) is drawn smaller to
  // stay in it.
  const float captionLeft = (daily ? -1.53f : -0.73f) + 0.36f + 0.04f, captionRight = 1.27f - 0.35f - 0.06f;
  px::GameObject& caption = node(engine, "LevelCaption", &top, {(captionLeft + captionRight) / 2, 0, 0},
                                 {captionRight - captionLeft, 0.6f});
  gm.levelNumberText = &text(caption, "", 34, kInk, true);
  gm.levelNumberText->fit = true;

  px::GameObject& coinPanel = node(engine, "CoinPanel", &top, {1.95f, 0, 0}, {1.5f, 0.62f});
  image(coinPanel, "coin_counter");
  L.coinPanel = &coinPanel;
  gm.coinPanel = &coinPanel;
  px::GameObject& coinLabel = node(engine, "CoinText", &coinPanel, {0.2f, 0, 0}, {1.0f, 0.5f});
  gm.coinText = &text(coinLabel, "0", 30, kInk, true);
  // Coins land 0.6 to 0.7 left of the counter's centre: the box sits there.
  px::GameObject& box = node(engine, "CoinBox", &top, {1.27f, 0, 0}, {0.7f, 0.7f});
  image(box, "coin_box");
  gm.pellix = &box;

  // Board.
  px::GameObject& board = node(engine, "Board", &root, {0, 0, 0});
  px::GameObject& tbl = node(engine, "tblPanel", &board, {0, 0, 0});
  gm.tblPanel = &tbl;
  gm.startSquare = &node(engine, "startSquare", &board, {-1.85f, 3.55f, 0});
  L.myTblPanel = &node(engine, "myTblPanel", &board, {0, 0, 0});
  L.otherTblPanel = &node(engine, "otherTblPanel", &board, {0, 0, 0});
  L.myStartSquare = &node(engine, "myStartSquare", &board, {-2.5f, -0.7f, 0});
  L.otherStartSquare = &node(engine, "otherStartSquare", &board, {1.5f, -0.7f, 0});
  gm.cellTemplate = cellPrefab("Cell", "cell_letter");
  gm.cellTemplateEmpty = cellPrefab("CellEmpty", "cell_empty", false);

  // The traced word, between the board and the wheel, on a light plate so that its colours read on
  // every background.
  px::GameObject& plate = node(engine, "WordPlate", &root, {0, -0.98f, 0}, {3.3f, 0.86f});
  auto& plateImage = image(plate, "", kHudLayer);
  plateImage.color = px::Color::bytes(255, 248, 232, 215);
  plateImage.cornerRadius = 0.5f;
  px::GameObject& word = node(engine, "WordText", &root, {0, -0.98f, 0}, {3.1f, 0.75f});
  auto& wordText = text(word, "", 50, MyColors::GiveMeColor(""), true);
  wordText.sortingOrder = kHudLayer;
  auto& backing = word.addComponent<menu::Backing>();
  backing.text = &wordText;
  backing.plate = &plate;
  plate.setActive(false);
  // Notices for the player, just under the top bar.
  px::GameObject& msg = node(engine, "Msg", &root, {0, 3.92f, 0}, {5.2f, 0.3f});
  gm.msg = &text(msg, "", 20, kInk);
  gm.msg->sortingOrder = kHudLayer;
  px::GameObject& search = node(engine, "SearchText", &root, {0, 0.2f, 0}, {4.6f, 0.5f});
  gm.searchText = &text(search, "", 30, kInk);
  L.searchText = gm.searchText.get();

  // Wheel: base, trace line, letter buttons; the layout copies go beside the buttons.
  px::GameObject& wheel = node(engine, "Wheel", &root, kWheelCentre);
  px::GameObject& base = node(engine, "WheelBase", &wheel, {0, 0, 0}, {3.55f, 3.55f});
  image(base, "wheel_base");
  px::GameObject& line = node(engine, "Line", &wheel, {0, 0, 0});
  auto& poly = line.addComponent<px::Polyline>();
  poly.width = 0.13f;
  poly.color = px::Color::bytes(255, 170, 40, 230);
  auto& lineManager = line.addComponent<LineManager>();
  lineManager.ln = &poly;
  px::GameObject& letters = node(engine, "Letters", &wheel, {0, 0, 0});
  gm.btnPanel = &letters;
  gm.startBtn = &node(engine, "startBtn", &wheel, {0, kWheelRadius, 0});
  gm.letterButtonTemplate = letterButtonPrefab();
  for (int n = 3; n <= kLargestWheel; ++n) gm.CirclePanel.push_back(circlePrefab(n));

  px::GameObject& cursorObj = node(engine, "Cursor", &root, {-1, 600, 0});
  auto& cursorArea = cursorObj.addComponent<px::TriggerArea>();
  cursorArea.radius = 0.05f;
  auto& cursor = cursorObj.addComponent<Cursor>();
  cursor.btns = &letters;
  cursor.wordText = &wordText;
  px::Ref<GameManager> game(&gm);
  // The verdict's mark, at the right end of the word, where a Persian word begins.
  cursor.verdictMark = &addVerdictMark(engine, &root, {1.55f, -1.4f, 0}, 0.56f, kHudLayer);
  lineManager.cursor = &cursorObj;

  // The first-time guide: a hand over the wheel and one line where the traced word shows.
  px::GameObject& guideObj = node(engine, "FirstWordGuide", &root, {0, 0, 0});
  auto& guide = guideObj.addComponent<FirstWordGuide>();
  guide.game = &gm;
  guide.btns = &letters;
  guide.wordText = &wordText;
  px::GameObject& hand = node(engine, "GuideHand", &guideObj, kWheelCentre, {0.95f, 0.95f});
  image(hand, "guide_hand", kGuideLayer).preserveAspect = true;
  px::GameObject& guideLine = node(engine, "GuideLine", &guideObj, {0, -0.98f, 0}, {5.2f, 0.6f});
  guide.line = &text(guideLine, "", 30, kLight, true);
  guide.line->sortingOrder = kGuideLayer;
  // A soft band under the line, so it reads on every background.
  px::GameObject& band = node(engine, "GuideLineBand", &guideLine, {0, -0.01f, 0}, {3.9f, 0.62f});
  auto& bandImg = image(band, "", kGuideLayer - 1);
  bandImg.color = {0, 0, 0, 0.28f};
  bandImg.cornerRadius = 0.31f;
  guide.hand = &hand;

  cursor.accepting = [game] { return game && game->isPlaying; };
  px::Ref<FirstWordGuide> guideRef(&guide);
  cursor.judge = [game, guideRef](const std::string& traced) {
    const WordOutcome r = game ? game->CheckWord(traced, false) : WordOutcome{};
    if ((r.result == kNewGridWord || r.result == kNewBonusWord) && guideRef) guideRef->wordFound();
    return r;
  };

  // Control anchors around the wheel.
  L.shuffleAnchor = &node(engine, "ShuffleAnchor", &hud, {-2.3f, -4.45f, 0}, {0.8f, 0.8f});
  L.shareAnchor = &node(engine, "ShareAnchor", &hud, {-2.3f, -3.5f, 0}, {0.8f, 0.8f});
  L.hintAnchor = &node(engine, "HintAnchor", &hud, {2.3f, -4.45f, 0}, {0.8f, 0.8f});
  L.helpAnchor = &node(engine, "HelpAnchor", &hud, {2.3f, -3.5f, 0}, {0.8f, 0.8f});
  L.rewardAnchor = &node(engine, "RewardAnchor", &hud, {2.3f, -2.55f, 0}, {0.8f, 0.8f});
  L.bonusWordsAnchor = &node(engine, "BonusWordsAnchor", &hud, {-2.3f, -2.55f, 0}, {0.8f, 0.8f});
  for (px::GameObject* a :
       {L.shuffleAnchor, L.shareAnchor, L.hintAnchor, L.helpAnchor, L.rewardAnchor, L.bonusWordsAnchor}) {
    image(*a, "", kHudLayer).color = {1, 1, 1, 0};
  }

  gm.otherWordsPanel = &node(engine, "otherWordsPanel", &root, {0, 0, 0});
  gm.coinTemplate = coinPrefab();

  // Win panel.
  Panel win = panel(engine, "winPanel", &root, {4.7f, 4.6f}, 0.2f);
  L.winPanel = win.root;
  L.winPanelAnimation = win.animator;
  gm.winPanel = win.root;
  gm.winPanelAnimation = win.animator;
  ribbon(engine, win.card, "آفرین!", 2.15f);
  px::GameObject& winCoinIcon = node(engine, "WinCoin", win.card, {-0.55f, 0.55f, 0}, {0.75f, 0.75f});
  image(winCoinIcon, "coin");
  px::GameObject& winCoins = node(engine, "winCoinText", win.card, {0.45f, 0.55f, 0}, {1.4f, 0.8f});
  gm.winCoinText = &text(winCoins, "0", 60, kInk, true);
  px::GameObject& next = node(engine, "nextLevelBTN", win.card, {daily ? 0.f : 0.45f, -1.2f, 0}, {2.3f, 0.85f});
  image(next, "button_green");
  next.addComponent<px::Button>();
  px::GameObject& nextLabel = node(engine, "Label", &next, {0, 0.04f, 0}, {2.0f, 0.6f});
  gm.nextLevelLabel = &text(nextLabel, "مرحله بعد", 36, kLight, true);
  // The daily puzzle's streak and its note, between the coins and the button; empty offline.
  px::GameObject& streak = node(engine, "dailyStreakText", win.card, {0, -0.22f, 0}, {4.0f, 0.5f});
  gm.dailyStreakText = &text(streak, "", 30, kInk, true);
  L.nextLevelButton = &next;
  gm.nextLevelBTN = &next;
  // The daily puzzle's win panel has its one button, "خانه", which leads home as the top bar's back does.
  if (!daily) L.winCloseAnchor = &node(engine, "WinCloseAnchor", win.card, {-1.45f, -1.2f, 0}, {0.85f, 0.85f});

  // Loss panel of an online match.
  Panel lose = panel(engine, "losePanel", &root, {4.7f, 3.6f}, 0.2f);
  ribbon(engine, lose.card, "باختی!", 1.65f);
  gm.losePanel = lose.root;
  L.losePanel = lose.root;

  // New-season panel: shown in the win panel's place at the end of a season.
  Panel season = panel(engine, "newSesionPanel", &root, {4.7f, 4.2f}, 0.0f);
  ribbon(engine, season.card, "فصل تمام شد!", 1.95f);
  px::GameObject& seasonCoins = node(engine, "SeasonCoins", season.card, {0, 0.3f, 0}, {3.8f, 0.8f});
  // Isolated left to right, so the sign stays in front of the number in the right-to-left line.
  text(seasonCoins, "\u2066+50\u2069", 60, kInk, true);
  L.newSesionPanel = season.root;
  L.newSesionCloseAnchor = &node(engine, "NewSesionCloseAnchor", season.card, {0, -1.2f, 0}, {2.3f, 0.85f});
  gm.newSesionPanel = season.root;

  Panel reward = panel(engine, "rewardPanel", &root, {4.7f, 4.6f}, 0.2f);
  L.rewardPanel = reward.root;
  L.rewardCard = reward.card;
  L.rewardPanelAnimation = reward.animator;
  gm.rewardPanel = reward.root;

  Panel rate = panel(engine, "rateUsPanel", &root, {4.7f, 4.2f}, 0.2f);
  L.rateUsPanel = rate.root;
  L.rateUsCard = rate.card;
  L.rateUsPanelAnimation = rate.animator;

  Panel bonus = panel(engine, "bonusWordsPanel", &root, {4.7f, 6.6f}, 0.1f);
  addBonusWords(engine, gm, *L.bonusWordsAnchor, *bonus.root, *bonus.card, *bonus.animator, cursor.accepting);

  addSharedLayout(engine);
  return L;
}

}  // namespace pellix
