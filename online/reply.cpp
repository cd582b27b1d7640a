#include "online/reply.h"

#include <string_view>
#include <utility>

#include "online/wire.h"

namespace pellix {
namespace {

struct Rule {
  std::string_view word;
  bool whole;   // the reply is the word, not merely holds it
  ReplyKind kind;
};

// In the order the match has always tested its replies, then match-making's, then the accounts'.
constexpr Rule kRules[] = {
    {wire::kShowGame, false, ReplyKind::RunningState},
    {wire::kYouWin, true, ReplyKind::YouWin},
    {wire::kYouLose, true, ReplyKind::YouLose},
    {wire::kGameRequest, false, ReplyKind::Invitation},
    {wire::kWaitForRequest, false, ReplyKind::WaitForRequest},
    {wire::kShowAcceptedGame, false, ReplyKind::AcceptedGame},
    {wire::kRejected, false, ReplyKind::Rejected},
    {wire::kCanceled, false, ReplyKind::Canceled},
    {wire::kWaitForConnect, true, ReplyKind::WaitForConnect},
    {wire::kDisconnected, true, ReplyKind::Disconnected},
    {wire::kCantFindUser, true, ReplyKind::CantFindUser},
    {wire::kNotRegistered, true, ReplyKind::NotRegistered},
    {wire::kWaitForAccept, true, ReplyKind::WaitForAccept},
    {wire::kRegisterSuccess, false, ReplyKind::RegisterSuccess},
    {wire::kUpdateNotif, false, ReplyKind::UpdateNotif},
    {wire::kNoUpdate, false, ReplyKind::NoUpdate},
    {wire::kUpdateSuccess, true, ReplyKind::UpdateSuccess},
    {wire::kProfile, false, ReplyKind::Profile},
    {wire::kLeaderBoard, false, ReplyKind::LeaderBoard},
};

}  // namespace

Reply classifyReply(std::string text) {
  for (const Rule& r : kRules) {
    if (r.whole ? text == r.word : text.find(r.word) != std::string::npos) return {r.kind, std::move(text)};
  }
  return {ReplyKind::Other, std::move(text)};
}

}  // namespace pellix
