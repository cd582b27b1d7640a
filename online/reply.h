#pragma once
// A server reply read once: which reply word decides it. The match, match-making and the account
// screens switch on the kind; the records a reply carries are read by whoever acts on it.
#include <cstdint>
#include <string>

namespace pellix {

enum class ReplyKind : std::uint8_t {
  Other,             // none of the words below
  RunningState,      // holds "ShowGame": the match's game record
  YouWin,            // "YouWin!" whole
  YouLose,           // "YouLose!" whole
  Invitation,        // holds "GameRequest": a rematch invitation record
  WaitForRequest,    // holds "WaitForRequest"
  AcceptedGame,      // holds "ShowAcceptedGame": the accepted rematch's game record
  Rejected,          // holds "Rejected"
  Canceled,          // holds "Canceled"
  WaitForConnect,    // the rest of match-making's words, whole
  Disconnected,
  CantFindUser,
  NotRegistered,
  WaitForAccept,
  RegisterSuccess,   // holds "RegisterSuccess" ("RegisterSuccess|coins")
  UpdateNotif,       // holds "UpdateNotif"
  NoUpdate,          // holds "NoUpdate"
  UpdateSuccess,     // "UpdateSuccess" whole
  Profile,           // holds "Profile" ("Profile|...")
  LeaderBoard,       // holds "LeaderBoard" ("LeaderBoard|...")
};

struct Reply {
  ReplyKind kind = ReplyKind::Other;
  std::string text;   // the reply as it came
};

// The kind of a reply: the first word of the list above that it holds (or is, for the words
// compared whole). The server keeps reply words out of the text it echoes, so a reply holds one.
Reply classifyReply(std::string text);

}  // namespace pellix
