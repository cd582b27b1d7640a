#include <gtest/gtest.h>

#include "board/verdict.h"
#include "tests/game/game_fixture.h"

namespace pellix::testing {
namespace {

// Level 1, one row "b a x . b a": grid words "ab" and "xab"; bonus word "ba". Wheel a, b, x.
// Level 2, one row of Persian yeh and keheh: the grid word "یک"; its wheel adds alef.
class Typing : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    levels({{1, "16", "bax0ba2", encodeLetters("abx"), "ba", "", "3"},
            {2, "12", "\u06a9\u06cc2", "\u06ccx\u06a9x\u0627x", "", "", "3"}});
    open(1);
  }
  void open(int level) {
    gm = &play(level);
    wait(2.5);
    cursor = Cursor::Instance.get(*engine);
    line = LineManager::Instance.get(*engine);
  }

  px::GameObject& button(int k) { return *gm->btnPanel->child(static_cast<std::size_t>(k)); }
  px::Vec2 letter(int k) { return button(k).position().xy(); }
  std::string label(int k) { return button(k).child(0)->getComponent<px::Text>()->text; }
  void pointer(px::Vec2 world, bool held, int frames) {
    for (int i = 0; i < frames; ++i) {
      engine->input().setPointer(engine->camera().worldToScreen(world), held);
      engine->step(kFrame);
    }
  }
  void trace(const std::vector<int>& ks) {
    pointer(letter(ks[0]), true, 2);
    for (std::size_t i = 1; i < ks.size(); ++i) {
      for (int f = 1; f <= 6; ++f)
        pointer(letter(ks[i - 1]) + (letter(ks[i]) - letter(ks[i - 1])) * (static_cast<float>(f) / 6.f), true, 1);
    }
    pointer(letter(ks.back()), true, 2);
    pointer(letter(ks.back()), false, 1);
  }
  void type(const std::string& text) {
    engine->input().typeText(text);
    engine->step(kFrame);
  }
  void key(px::Key k) {
    engine->input().pressKey(k);
    engine->step(kFrame);
  }
  void typeWord(const std::vector<int>& ks) {
    for (int k : ks) type(label(k));
    key(px::Key::Enter);
  }
  px::Text& word() { return *cursor->wordText.get(); }
  VerdictMark& mark() { return *cursor->verdictMark.get(); }

  GameManager* gm = nullptr;
  Cursor* cursor = nullptr;
  LineManager* line = nullptr;
};

// What a submitted word leaves behind, as the player sees and hears it.
struct Outcome {
  std::vector<std::string> board, found, bonusFound, sounds;
  int coins = 0;
  std::string text;
  px::Color colour;
  float fontSize = 0;
  bool marked = false;
  Verdict verdict = Verdict::Found;
  bool markedAfter = false;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "text '" << o.text << "' size " << o.fontSize << " coins " << o.coins << " mark " << o.marked << "/"
     << static_cast<int>(o.verdict) << " sounds";
  for (const auto& s : o.sounds) os << ' ' << s;
  return os;
}

struct WordCase {
  const char* name;
  std::vector<std::vector<int>> words;   // wheel buttons of each word, in order
  const char* colour;                    // GiveMeColor name of the last word's verdict
  Verdict verdict;
};

const WordCase kWordCases[] = {
    {"GridWord", {{0, 1}}, "greenWord", Verdict::Found},
    {"BonusWord", {{1, 0}}, "blueWord", Verdict::Found},
    {"GridWordAgain", {{0, 1}, {0, 1}}, "redWord", Verdict::Repeated},
    {"BonusWordAgain", {{1, 0}, {1, 0}}, "grayword", Verdict::Repeated},
    {"WrongWord", {{2, 1}}, "redWord", Verdict::Wrong},
};

class TypingAsTracing : public Typing, public ::testing::WithParamInterface<WordCase> {
 protected:
  Outcome submit(bool typed) {
    const WordCase& c = GetParam();
    sounds().clear();
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      if (i > 0) wait(1.0);
      if (typed) typeWord(c.words[i]);
      else trace(c.words[i]);
    }
    Outcome o;
    o.text = word().text;
    o.colour = word().color;
    o.fontSize = word().fontSize;
    o.marked = mark().shown();
    o.verdict = mark().verdict();
    o.board = board(*gm);
    o.found = gm->level.words_finded;
    o.bonusFound = gm->level.otherAnswer_finded;
    // The bonus coin lands about 1.8 s after the word.
    wait(2.0);
    o.markedAfter = mark().shown();
    o.sounds = sounds();
    o.coins = engine->settings().getInt("myCoin");
    return o;
  }
};

TEST_P(TypingAsTracing, SameResultSoundsAndCoins) {
  const Outcome traced = submit(false);
  TearDown();
  SetUp();
  const Outcome typed = submit(true);
  EXPECT_EQ(typed, traced);
  EXPECT_EQ(typed.colour, MyColors::GiveMeColor(GetParam().colour));
  EXPECT_TRUE(typed.marked);
  EXPECT_EQ(typed.verdict, GetParam().verdict);
  EXPECT_FALSE(typed.markedAfter);
}

INSTANTIATE_TEST_SUITE_P(Words, TypingAsTracing, ::testing::ValuesIn(kWordCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Typing, LettersTakeTheWheelAndTheLineFollows) {
  sounds().clear();
  type(label(0) + label(1));
  EXPECT_EQ(cursor->myAns, "ab");
  EXPECT_EQ(word().text, "ab");
  EXPECT_EQ(button(0).tag, "CharacterClicked");
  EXPECT_EQ(button(1).tag, "CharacterClicked");
  EXPECT_EQ(count("tap"), 2);
  engine->step(kFrame);
  const px::Polyline& ln = *line->ln.get();
  ASSERT_EQ(ln.positionCount(), 2);
  EXPECT_LT(distance(ln.getPosition(0).xy(), letter(0)), 1e-4f);
  EXPECT_LT(distance(ln.getPosition(1).xy(), letter(1)), 1e-4f);

  // Backspace gives the last letter back; Escape gives all back and submits nothing.
  key(px::Key::Backspace);
  EXPECT_EQ(cursor->myAns, "a");
  EXPECT_EQ(word().text, "a");
  EXPECT_EQ(button(1).tag, "Character");
  engine->step(kFrame);
  EXPECT_EQ(ln.positionCount(), 1);
  key(px::Key::Escape);
  EXPECT_EQ(cursor->myAns, "");
  EXPECT_EQ(word().text, "");
  EXPECT_EQ(button(0).tag, "Character");
  engine->step(kFrame);
  EXPECT_EQ(ln.positionCount(), 0);
  key(px::Key::Enter);
  EXPECT_TRUE(gm->level.words_finded.empty());
  EXPECT_FALSE(mark().shown());
  EXPECT_EQ(count("tap"), 2);
  EXPECT_EQ(engine->sceneName(), "Offline");
}

TEST_F(Typing, ALetterTheWheelLacksShakesThePreviewAndIsIgnored) {
  px::GameObject& preview = word().gameObject();
  const px::Vec3 home = preview.localPosition();
  type(label(0));
  sounds().clear();
  // "z" is not on the wheel; the one "a" is taken already.
  for (const std::string& missing : {std::string("z"), label(0)}) {
    type(missing);
    EXPECT_EQ(cursor->myAns, "a") << missing;
    wait(0.05);
    EXPECT_GT(std::fabs(preview.localPosition().x - home.x), 0.01f) << missing;
    wait(0.5);
    EXPECT_LT(std::fabs(preview.localPosition().x - home.x), 1e-5f) << missing;
  }
  EXPECT_TRUE(sounds().empty());
  // Spaces and joiners spell nothing and do not shake.
  type(" \u200c");
  EXPECT_EQ(cursor->myAns, "a");
  EXPECT_LT(std::fabs(preview.localPosition().x - home.x), 1e-5f);
}

TEST_F(Typing, TheFingerTakesOverAndAfterAWinLettersAreIgnored) {
  type(label(2));
  // Pressing on the wheel drops the typed word; the trace starts afresh.
  trace({0, 1});
  EXPECT_EQ(gm->level.words_finded, std::vector<std::string>{"ab"});
  EXPECT_EQ(button(2).tag, "Character");
  wait(1.0);
  type(label(2) + label(0) + label(1));
  key(px::Key::Enter);
  EXPECT_FALSE(gm->isPlaying);
  wait(1.0);
  type(label(0));
  EXPECT_EQ(cursor->myAns, "");
  EXPECT_EQ(button(0).tag, "Character");
}

TEST_F(Typing, EachVerdictHasItsOwnSignAndMotion) {
  VerdictMark& m = mark();
  auto signs = [&] {
    return std::vector<bool>{m.found->activeSelf(), m.repeated->activeSelf(), m.wrong->activeSelf()};
  };
  const px::Vec3 home = m.gameObject().localPosition();
  // Found: a tick that pops up.
  typeWord({0, 1});
  EXPECT_EQ(signs(), (std::vector<bool>{true, false, false}));
  engine->step(kFrame);
  EXPECT_LT(m.gameObject().localScale().x, 0.5f);
  wait(VerdictMark::kPopSeconds);
  EXPECT_FLOAT_EQ(m.gameObject().localScale().x, 1.f);
  // Wrong: a cross that shakes and comes to rest where it was.
  wait(1.0);
  typeWord({2, 1});
  EXPECT_EQ(signs(), (std::vector<bool>{false, false, true}));
  wait(0.05);
  EXPECT_GT(std::fabs(m.gameObject().localPosition().x - home.x), 0.01f);
  wait(0.4);
  EXPECT_LT(std::fabs(m.gameObject().localPosition().x - home.x), 1e-5f);
  // Found before: an arrow that draws itself round.
  wait(1.0);
  typeWord({0, 1});
  EXPECT_EQ(signs(), (std::vector<bool>{false, true, false}));
  engine->step(kFrame);
  const px::Vec3 early = m.arrowHead->getPosition(1);
  wait(VerdictMark::kSweepSeconds);
  EXPECT_GT(distance(m.arrowHead->getPosition(1).xy(), early.xy()), 0.1f);
  wait(1.0);
  EXPECT_FALSE(m.shown());
}

TEST_F(Typing, AQuickNextWordKeepsItsVerdictAndItsPreview) {
  typeWord({0, 1});
  wait(0.3);
  typeWord({1, 0});
  // The first word's verdict has ended; the second's is still on show.
  wait(0.35);
  EXPECT_EQ(word().color, MyColors::GiveMeColor("blueWord"));
  EXPECT_EQ(word().text, "ba");
  EXPECT_TRUE(mark().shown());
  // A letter typed while it shows stays in the preview once the verdict ends.
  type(label(2));
  wait(0.3);
  EXPECT_EQ(word().text, "x");
  EXPECT_EQ(word().color, MyColors::GiveMeColor(""));
  EXPECT_EQ(word().fontSize, 50);
  EXPECT_FALSE(mark().shown());
}

TEST_F(Typing, ArabicYehAndKafAreThePersianLetters) {
  open(2);
  type("\u064a\u0643");   // Arabic yeh and kaf, as some keyboard layouts type them
  EXPECT_EQ(cursor->myAns, "\u06cc\u06a9");
  key(px::Key::Enter);
  EXPECT_EQ(gm->level.words_finded, std::vector<std::string>{"\u06cc\u06a9"});
}

TEST_F(Typing, ATextFieldWithTheKeyboardKeepsTheLetters) {
  px::GameObject& field = engine->createObject("field");
  field.size = {4, 1};
  field.setPosition({0, 2, 0});
  auto& in = field.addComponent<px::TextInput>();
  const px::Vec2 at = engine->camera().worldToScreen({0, 2});
  engine->input().setPointer(at, true);
  engine->step(kFrame);
  engine->input().setPointer(at, false);
  engine->step(kFrame);
  type(label(0));
  key(px::Key::Enter);
  EXPECT_EQ(in.text, "a");
  EXPECT_EQ(cursor->myAns, "");
  EXPECT_EQ(button(0).tag, "Character");
  EXPECT_TRUE(gm->level.words_finded.empty());
}

}  // namespace
}  // namespace pellix::testing
