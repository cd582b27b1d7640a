#include "online/wire.h"

#include <gtest/gtest.h>

namespace w = pellix::wire;

TEST(Wire, GameRecordRoundTripsAndReadsMissingFieldsAsEmpty) {
  w::JsonResponse r;
  r.type = "ShowGame";
  r.gameID = "ab12";
  r.otherTbl = "1123";
  r.otherMsg = "سلام";
  r.status = 3;
  w::JsonResponse back;
  ASSERT_TRUE(w::parse_record(w::dump_record(r), back));
  EXPECT_EQ(back.gameID, "ab12");
  EXPECT_EQ(back.otherMsg, "سلام");
  EXPECT_EQ(back.status, 3);

  w::JsonResponse sparse;
  ASSERT_TRUE(w::parse_record(R"({"type":"ShowGame","unknown":[1,2],"otherTbl":5,"status":"7"})", sparse));
  EXPECT_EQ(sparse.type, "ShowGame");
  EXPECT_EQ(sparse.otherMsg, "");
  EXPECT_EQ(sparse.otherTbl, "");  // a number where a string belongs reads as missing
  EXPECT_EQ(sparse.status, 0);
}

TEST(Wire, IntegerFieldsAreNumbersAndTheRestStrings) {
  w::JsonLoginResponse r{"UpdateNotif", 5, 0, 100, 20, "نسخه جدید"};
  auto j = nlohmann::json::parse(w::dump_record(r));
  EXPECT_TRUE(j["version_code"].is_number_integer());
  EXPECT_TRUE(j["gift_coin"].is_number_integer());
  EXPECT_TRUE(j["msg"].is_string());
  w::JsonProfileResponse p{"Profile", 12, 3, 4};
  auto pj = nlohmann::json::parse(w::dump_record(p));
  EXPECT_EQ(pj["winGames"], 3);
  w::JsonRequestResponse q;
  EXPECT_FALSE(w::parse_record("not json", q));
  EXPECT_FALSE(w::parse_record("[1]", q));
}

TEST(Wire, BoardHasOneBarPerRowAndSplitsBack) {
  EXPECT_EQ(w::build_board({}), "");
  EXPECT_EQ(w::build_board({{"ali", 3, "7"}}), "ali,3,7|");
  const std::string two = w::build_board({{"ali", 3, "7"}, {"مریم", 12, "5"}});
  EXPECT_EQ(two, "ali,3,7|مریم,12,5|");
  auto rows = w::split_board(two);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"مریم", "12", "5"}));
  EXPECT_TRUE(w::split_board("no bar").empty());
  EXPECT_EQ(w::split_board("a,1,2|rest").size(), 1u);
}

TEST(Wire, GameRecordIsWrittenByteForByteAsTheLibraryWritesIt) {
  const std::string odd[] = {"",           "1121011213",       "سلام",        "say \"hi\"\\",
                             "tab\there",  std::string("\x01\x1f\x7f", 3), "bad \xff\xfe byte",
                             "half \xd8",  "Sticker:5"};
  for (const auto& s : odd) {
    w::JsonResponse r;
    r.type = "ShowGame";
    r.gameID = "9ac4b9b4a90375d089635d2a8c8f62fb";
    r.otherTbl = s;
    r.otherMsg = s;
    r.otherUsername = s;
    r.characters = s;
    r.status = -7;
    const nlohmann::json j = r;
    EXPECT_EQ(w::dump_record(r), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << s;
  }
  w::JsonResponse empty;
  const nlohmann::json j = empty;
  EXPECT_EQ(w::dump_record(empty), j.dump());
}
