#include "online/reply.h"

#include <gtest/gtest.h>

#include <string>

namespace pellix {
namespace {

// Each screen switches on the kind, so the kind must come out as the screens always read the
// words: some held anywhere in the reply, some only as the whole reply.
TEST(Reply, EachReplyIsReadOnceIntoItsKind) {
  const struct {
    std::string text;
    ReplyKind kind;
  } cases[] = {
      {R"({"type":"ShowGame","gameID":"7"})", ReplyKind::RunningState},
      {R"({"type":"ShowAcceptedGame","gameID":"8"})", ReplyKind::AcceptedGame},
      {R"({"type":"GameRequest","requestID":"3"})", ReplyKind::Invitation},
      {"YouWin!", ReplyKind::YouWin},
      {"YouLose!", ReplyKind::YouLose},
      {"YouWin! ", ReplyKind::Other},          // compared whole
      {"WaitForRequest", ReplyKind::WaitForRequest},
      {"Rejected", ReplyKind::Rejected},
      {"RequestCanceled", ReplyKind::Canceled},
      {"WaitForConnect", ReplyKind::WaitForConnect},
      {"WaitForConnect|x", ReplyKind::Other},
      {"Disconnected", ReplyKind::Disconnected},
      {"CantFindUser", ReplyKind::CantFindUser},
      {"NotRegistered", ReplyKind::NotRegistered},
      {"WaitForAccept", ReplyKind::WaitForAccept},
      {"RegisterSuccess|50", ReplyKind::RegisterSuccess},
      {R"({"type":"UpdateNotif","gift_coin":5})", ReplyKind::UpdateNotif},
      {"NoUpdate|20", ReplyKind::NoUpdate},
      {"UpdateSuccess", ReplyKind::UpdateSuccess},
      {"UpdateSuccess|1", ReplyKind::Other},
      {R"({"type":"Profile"})", ReplyKind::Profile},
      {"LeaderBoard|ali|3|90", ReplyKind::LeaderBoard},
      {"NameTaken", ReplyKind::Other},
      {"", ReplyKind::Other},
  };
  for (const auto& c : cases) {
    const Reply r = classifyReply(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.text, c.text);
  }
}

}  // namespace
}  // namespace pellix
