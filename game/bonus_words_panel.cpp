#include "game/bonus_words_panel.h"

#include <algorithm>
#include <functional>

#include "game/game_manager.h"
#include "kit/menu_kit.h"
#include "kit/scroll_list.h"
#include "platform/driver.h"
#include "platform/tween.h"

namespace pellix {

px::Registration<BonusWordsPanel> BonusWordsPanel::Instance;

BonusWords bonusWords(const LevelState& level) {
  BonusWords out;
  for (const std::string& w : level.otherAnswer_finded) {
    if (w.empty() || std::find(out.found.begin(), out.found.end(), w) != out.found.end()) continue;
    out.found.push_back(w);
  }
  std::vector<std::string> left;
  for (const std::string& w : level.otherAnswer) {
    if (w.empty() || std::find(left.begin(), left.end(), w) != left.end()) continue;
    if (std::find(out.found.begin(), out.found.end(), w) != out.found.end()) continue;
    left.push_back(w);
  }
  out.toFind = static_cast<int>(left.size());
  return out;
}

std::string bonusWordsLeftLine(const BonusWords& words) {
  if (words.toFind <= 0) return words.found.empty() ? kBonusWordsNoneInLevel : kBonusWordsAllFound;
  return std::string(kBonusWordsLeftBefore) + std::to_string(words.toFind) + kBonusWordsLeftAfter;
}

namespace {

const px::Color kChip = px::Color::bytes(255, 236, 200);
const px::Color kChipInk = px::Color::bytes(43, 43, 43);
// The count's badge: as deep as the match's hint counter, so its small white digits read.
const px::Color kBadge = px::Color::bytes(168, 33, 26);

px::GameObject& node(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec3 pos, px::Vec2 size) {
  px::GameObject& g = e.createObject(name, parent);
  g.setLocalPosition(pos);
  g.size = size;
  return g;
}

px::Text& label(px::Engine& e, const std::string& name, px::GameObject* parent, px::Vec3 pos, px::Vec2 size,
                const std::string& s, float fontSize, px::Color color, bool bold) {
  auto& t = node(e, name, parent, pos, size).addComponent<px::Text>();
  t.text = s;
  t.fontSize = fontSize;
  t.color = color;
  t.bold = bold;
  return t;
}

std::string dumpBonus(px::Engine& engine) {
  BonusWordsPanel* p = BonusWordsPanel::Instance.get(engine);
  GameManager* gm = p ? p->game.get() : nullptr;
  if (!gm) return "null";
  const BonusWords w = bonusWords(gm->level);
  std::string words;
  for (const std::string& s : w.found) words += (words.empty() ? "" : ",") + px::Driver::jsonString(s);
  const px::Text* count = p->countText.get();
  const px::Text* left = p->leftText.get();
  return "{\"count\":" + std::to_string(w.found.size()) + ",\"words\":[" + words + "],\"toFind\":" +
         std::to_string(w.toFind) + ",\"button\":" + px::Driver::jsonString(count ? count->text : "") +
         ",\"open\":" + (p->isOpen() ? "true" : "false") +
         ",\"leftLine\":" + px::Driver::jsonString(left ? left->text : "") + "}";
}

const bool kDumpRegistered = [] {
  px::Driver::registerDump("bonus", dumpBonus);
  return true;
}();

}  // namespace

void BonusWordsPanel::awake() { Instance.offer(this); }

void BonusWordsPanel::onDestroy() { Instance.clear(this); }

void BonusWordsPanel::update(float) { refresh(false); }

bool BonusWordsPanel::isOpen() const { return px::isShown(panel); }

void BonusWordsPanel::refresh(bool rebuildList) {
  GameManager* gm = game.get();
  if (!gm) return;
  const LevelState& level = gm->level;
  // Only with a level in play: the league screen shares the layout and starts none.
  const bool playing = !level.answer.empty();
  if (px::isShown(button) != playing) px::setShown(button, playing);
  // The lists only move words from one to the other: their sizes tell a change.
  const bool changed = level.otherAnswer_finded.size() != seenFound_ || level.otherAnswer.size() != seenLeft_;
  if (!changed && !rebuildList && shown_ >= 0) return;
  seenFound_ = level.otherAnswer_finded.size();
  seenLeft_ = level.otherAnswer.size();
  const BonusWords words = bonusWords(level);
  const int count = static_cast<int>(words.found.size());
  if (count != shown_) {
    if (px::Text* t = countText.get()) t->text = std::to_string(count);
    // A word found in play, not the level's saved ones arriving with its start.
    if (shown_ >= 0 && count > shown_) {
      if (px::GameObject* b = button.get()) {
        px::TweenSystem& tw = engine().tweens();
        tw.killTarget(b->key());
        b->setLocalScale({1, 1, 1});
        tw.scale(*b, {1.2f, 1.2f, 1}, 0.15).setLoops(2, true);
      }
    }
    shown_ = count;
  }
  if (isOpen() && (changed || rebuildList)) fillList(words);
}

void BonusWordsPanel::fillList(const BonusWords& words) {
  if (px::Text* t = leftText.get()) t->text = bonusWordsLeftLine(words);
  px::setShown(emptyText, words.found.empty() && words.toFind > 0);
  ScrollList* l = list.get();
  px::GameObject* content = l ? l->content.get() : nullptr;
  if (!content) return;
  px::Engine& e = engine();
  e.destroyChildren(*content);
  const float width = l->gameObject().size.x;
  const float pitch = width / kColumns;
  // Right to left, as the player reads: the first word found is the top row's rightmost.
  for (std::size_t i = 0; i < words.found.size(); i += kColumns) {
    px::GameObject& row = node(e, "BonusRow", content, {0, 0, 0}, {width, kRowPitch});
    for (std::size_t k = 0; k < kColumns && i + k < words.found.size(); ++k) {
      const float x = pitch * (static_cast<float>(kColumns - 1) / 2.f - static_cast<float>(k));
      px::GameObject& chip = node(e, "BonusWord", &row, {x, 0, 0}, {pitch - 0.12f, kRowPitch - 0.12f});
      auto& img = chip.addComponent<px::Image>();
      img.color = kChip;
      img.cornerRadius = 0.5f;
      label(e, "Word", &chip, {0, 0.02f, 0}, {pitch - 0.2f, kRowPitch - 0.2f}, words.found[i + k], 30, kChipInk, true);
    }
  }
  px::setShown(moreText, static_cast<float>(l->rowCount()) * kRowPitch > l->gameObject().size.y + 1e-3f);
  // From the top of the list each time it is filled.
  content->setLocalPosition({0, l->startOffset(), 0});
  l->relayout();
}

void BonusWordsPanel::BonusWords_click() {
  menu::playSound(engine(), "Tap");
  // Reopened while still going down: it stays.
  cancelInvoke("HideBonusWords");
  if (px::Animator* a = animator.get()) a->setBool("goDown", false);
  px::setShown(panel, true);
  refresh(true);
}

void BonusWordsPanel::CloseBonusWords_click() {
  menu::playSound(engine(), "Tap");
  if (!isOpen()) return;
  if (px::Animator* a = animator.get()) a->setBool("goDown", true);
  invoke("HideBonusWords", kCloseSeconds, [this] { HideBonusWords(); });
}

void BonusWordsPanel::HideBonusWords() { px::setShown(panel, false); }

BonusWordsPanel& addBonusWords(px::Engine& engine, GameManager& game, px::GameObject& anchor,
                               px::GameObject& panelRoot, px::GameObject& card, px::Animator& animator,
                               std::function<bool()>& accepting) {
  // On the anchor, which stays active: the count follows the level while the panel is closed.
  auto& p = anchor.addComponent<BonusWordsPanel>();
  p.game = &game;
  p.panel = &panelRoot;
  p.animator = &animator;

  // The button fills its anchor, with the count on a badge at its upper corner.
  const float d = std::min(anchor.size.x > 0 ? anchor.size.x : 0.8f, anchor.size.y > 0 ? anchor.size.y : 0.8f);
  px::GameObject& b = menu::button(engine, &anchor, "BonusWordsButton", {0, 0, 0}, {d, d}, "button_round",
                                   px::Color::bytes(230, 120, 40), "BonusWords_click", [&p] { p.BonusWords_click(); },
                                   "icon_star");
  p.button = &b;
  // Shown once a level is in play.
  b.setActive(false);
  px::GameObject& badge = node(engine, "BonusWordsCount", &b, {d * 0.36f, d * 0.36f, 0}, {d * 0.44f, d * 0.44f});
  auto& badgeImg = badge.addComponent<px::Image>();
  badgeImg.color = kBadge;
  badgeImg.cornerRadius = 1.f;
  p.countText = &label(engine, "Count", &badge, {0, 0.01f, 0}, {d * 0.44f, d * 0.32f}, "0", d * 26.f, menu::kWhite, true);

  // Presses on the card stay on it; the veil around it closes the panel, as a tap outside does.
  if (auto* img = card.getComponent<px::Image>()) img->raycastTarget = true;
  panelRoot.addComponent<px::Button>().bind("OutsideBonusWords_click", [&p] { p.CloseBonusWords_click(); });

  const float top = (card.size.y > 0 ? card.size.y : 6.4f) * 0.5f;
  px::GameObject& ribbon = menu::image(engine, &card, "Ribbon", {0, top - 0.15f, 0}, {4.2f, 0.95f}, "ribbon",
                                       px::Color::bytes(214, 84, 44));
  label(engine, "Title", &ribbon, {0, 0.08f, 0}, {3.4f, 0.6f}, kBonusWordsTitle, 40, menu::kWhite, true);
  p.leftText = &label(engine, "BonusWordsLeft", &card, {0, top - 1.02f, 0}, {4.2f, 0.45f}, "", 30, menu::kDark, true);

  // The list between the line and the close button; a long one is dragged.
  const float listTop = top - 1.4f, listBottom = -top + 1.8f;
  px::GameObject& view = node(engine, "BonusWordsList", &card, {0, (listTop + listBottom) / 2, 0},
                              {4.2f, listTop - listBottom});
  px::GameObject& content = node(engine, "BonusWordsContent", &view, {0, 0, 0}, {});
  auto& list = view.addComponent<ScrollList>();
  list.content = &content;
  list.rowPitch = BonusWordsPanel::kRowPitch;
  p.list = &list;
  p.emptyText = &label(engine, "BonusWordsNone", &card, {0, (listTop + listBottom) / 2, 0}, {4.2f, 0.5f},
                       kBonusWordsNone, 30, menu::kDark, false);
  p.emptyText.get()->gameObject().setActive(false);
  // Nothing clips the drawing: rows past the view are hidden, and this line says there are more.
  p.moreText = &label(engine, "BonusWordsMore", &card, {0, listBottom - 0.22f, 0}, {4.2f, 0.36f}, kBonusWordsMore, 24,
                      px::Color::bytes(120, 90, 60), false);
  p.moreText.get()->gameObject().setActive(false);

  menu::asBack(menu::button(engine, &card, "BonusWordsClose", {0, -top + 0.9f, 0}, {0.85f, 0.85f}, "button_round_red",
                            px::Color::bytes(200, 60, 50), "CloseBonusWords_click", [&p] { p.CloseBonusWords_click(); },
                            "icon_close"));

  std::function<bool()> before = std::move(accepting);
  px::Ref<BonusWordsPanel> ref(&p);
  accepting = [before = std::move(before), ref] { return (!before || before()) && !(ref && ref->isOpen()); };
  return p;
}

}  // namespace pellix
