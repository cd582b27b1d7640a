#include "server/names.h"
#include "server/query.h"

#include <gtest/gtest.h>

using namespace pellix::server;

TEST(Query, DecodesValuesAndKeysWithTheirBlank) {
  auto r = parse_target("/pellix/login.php?username=ali_1&deviceid=d%20x&%20usercoin=-5&msg=a%26type%3DWin+b");
  ASSERT_TRUE(r.query) << r.error;
  EXPECT_EQ(r.query->endpoint, "login.php");
  EXPECT_EQ(*r.query->find("deviceid"), "d x");
  EXPECT_EQ(*r.query->find("usercoin"), "-5");
  EXPECT_EQ(*r.query->find("msg"), "a&type=Win b");
  EXPECT_EQ(r.query->find("type"), nullptr);
}

TEST(Query, RefusesBrokenTargets) {
  const char* cases[] = {
      "/game.php?type=ShowGame&type=Win",  // a second type
      "/game.php?msg=%FF",                 // not UTF-8
      "/game.php?msg=%C0%AF",              // overlong
      "/game.php?msg=%ED%A0%80",           // surrogate
      "/game.php?msg=%4",                  // broken escape
      "/game.php?msg=%zz",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_target(c).query) << c;
  EXPECT_FALSE(parse_target("/game.php?msg=" + std::string(kMaxTarget, 'a')).query);
}

TEST(Query, EncodeDecodeRoundTripAndUtf16Length) {
  const std::string text = "سلام & type=Win ?#%+😀";
  EXPECT_EQ(percent_decode(percent_encode(text)), text);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("سلام"), 4u);
  EXPECT_EQ(utf16_length("😀"), 2u);
}

TEST(Names, AcceptsLettersDigitsUnderscoreAndNoReplyWord) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"User", true},
      {"UserAbcdefg", true},
      {"ali_1234", true},
      {"مریم۱۲", true},
      {"پژوهشگر", true},
      {"abc", false},                     // 3 units
      {"abcdefghijklmnopqrstu", false},   // 21
      {"abcdefghijklmnopqrst", true},     // 20
      {"ali|1", false},
      {"ali,bob", false},
      {"ali bob", true},                  // one space between words
      {"سارا جان", true},
      {" alibob", false},
      {"alibob ", false},
      {"ali  bob", false},
      {"ali\tbob", false},
      {"x'; DROP TABLE accounts;--", false},
      {"xShowGamex", false},
      {"myprofile", false},
      {"CANCELEDx", false},
      {"YouWin1", true},  // the word needs its "!"
      {"okRejected", false},
      {"LeaderBoard", false},
      {"WaitForAccept", false},
      {"abc\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_user_name(c.name), c.ok) << c.name;
}
