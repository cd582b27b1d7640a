// What the game and its server must agree on: reply words, reply records, the leaderboard board text.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::wire {

// Reply words. Clients test some by equality and some by "contains", so no user-controlled text
// the server echoes back may contain any of them.
inline constexpr std::string_view kWaitForConnect = "WaitForConnect";
inline constexpr std::string_view kWaitForAccept = "WaitForAccept";
inline constexpr std::string_view kCantFindUser = "CantFindUser";
inline constexpr std::string_view kDisconnected = "Disconnected";
inline constexpr std::string_view kShowGame = "ShowGame";
inline constexpr std::string_view kShowAcceptedGame = "ShowAcceptedGame";
inline constexpr std::string_view kYouWin = "YouWin!";
inline constexpr std::string_view kYouLose = "YouLose!";
inline constexpr std::string_view kGameRequest = "GameRequest";
inline constexpr std::string_view kWaitForRequest = "WaitForRequest";
inline constexpr std::string_view kRejected = "Rejected";
inline constexpr std::string_view kCanceled = "Canceled";
inline constexpr std::string_view kProfile = "Profile";
inline constexpr std::string_view kRegisterSuccess = "RegisterSuccess";
inline constexpr std::string_view kUpdateNotif = "UpdateNotif";
inline constexpr std::string_view kNoUpdate = "NoUpdate";
inline constexpr std::string_view kUpdateSuccess = "UpdateSuccess";
inline constexpr std::string_view kLeaderBoard = "LeaderBoard";
// Match-making's answer for a name the server has no account of; compared whole.
inline constexpr std::string_view kNotRegistered = "NotRegistered";
// Moving an account to another device: "TransferCode|CODE" for the code made, "TransferDone|COINS|LEVEL|AVATAR"
// once the account is on the new device, "WrongCode" (403) for a code that does not hold, and "AccountMoved"
// (410) to the login of the device it moved away from.
inline constexpr std::string_view kTransferCode = "TransferCode";
inline constexpr std::string_view kTransferDone = "TransferDone";
inline constexpr std::string_view kWrongCode = "WrongCode";
inline constexpr std::string_view kAccountMoved = "AccountMoved";

inline constexpr std::array<std::string_view, 22> kReplyWords = {
    kWaitForConnect, kWaitForAccept, kCantFindUser, kDisconnected,  kShowGame,         kShowAcceptedGame,
    kYouWin,         kYouLose,       kGameRequest,  kWaitForRequest, kRejected,         kCanceled,
    kProfile,        kRegisterSuccess, kUpdateNotif, kNoUpdate,      kUpdateSuccess,    kLeaderBoard,
    kTransferCode,   kTransferDone,  kWrongCode,    kAccountMoved};

// Request kinds carried in the "type" query key.
inline constexpr std::string_view kFirstRequest = "FirstRequest";
inline constexpr std::string_view kConnectToFriend = "ConnectToFriend";
inline constexpr std::string_view kCancelRequest = "CancelRequest";
inline constexpr std::string_view kWin = "Win";
inline constexpr std::string_view kCancelGame = "CancelGame";
inline constexpr std::string_view kShowRequest = "ShowRequest";
inline constexpr std::string_view kAcceptRequest = "AcceptRequest";
inline constexpr std::string_view kRejectRequest = "RejectRequest";
inline constexpr std::string_view kRegister = "Register";
inline constexpr std::string_view kUpdate = "Update";
inline constexpr std::string_view kMakeCode = "MakeCode";
inline constexpr std::string_view kUseCode = "UseCode";
inline constexpr std::string_view kToday = "today";
inline constexpr std::string_view kYesterday = "yesterday";
inline constexpr std::string_view kTotal = "total";

namespace detail {

inline void read_string(const nlohmann::json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  out = (it != j.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

inline void read_int(const nlohmann::json& j, const char* key, std::int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) {
    out = 0;
  } else if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    // Taken as signed it would turn negative: a huge number stays huge.
    out = std::numeric_limits<std::int64_t>::max();
  } else {
    out = it->get<std::int64_t>();
  }
}

}  // namespace detail

// The game record: starts a match, carries the running state, starts an accepted rematch.
struct JsonResponse {
  std::string type;
  std::string gameID;
  std::string levelID;
  std::string hardnes;
  std::string characters;
  std::string tbl;
  std::string otherWords;
  std::string rowCol;
  std::string otherUsername;
  std::string otherProfile;
  std::string otherTbl;
  std::string otherMsg;
  std::int64_t status = 0;
};

inline void to_json(nlohmann::json& j, const JsonResponse& r) {
  j = nlohmann::json{{"type", r.type},           {"gameID", r.gameID},
                     {"levelID", r.levelID},     {"hardnes", r.hardnes},
                     {"characters", r.characters}, {"tbl", r.tbl},
                     {"otherWords", r.otherWords}, {"rowCol", r.rowCol},
                     {"otherUsername", r.otherUsername}, {"otherProfile", r.otherProfile},
                     {"otherTbl", r.otherTbl},   {"otherMsg", r.otherMsg},
                     {"status", r.status}};
}

inline void from_json(const nlohmann::json& j, JsonResponse& r) {
  detail::read_string(j, "type", r.type);
  detail::read_string(j, "gameID", r.gameID);
  detail::read_string(j, "levelID", r.levelID);
  detail::read_string(j, "hardnes", r.hardnes);
  detail::read_string(j, "characters", r.characters);
  detail::read_string(j, "tbl", r.tbl);
  detail::read_string(j, "otherWords", r.otherWords);
  detail::read_string(j, "rowCol", r.rowCol);
  detail::read_string(j, "otherUsername", r.otherUsername);
  detail::read_string(j, "otherProfile", r.otherProfile);
  detail::read_string(j, "otherTbl", r.otherTbl);
  detail::read_string(j, "otherMsg", r.otherMsg);
  detail::read_int(j, "status", r.status);
}

// A rematch invitation.
struct JsonRequestResponse {
  std::string type;
  std::string requestID;
  std::string otherUsername;
  std::string otherAvatar;
};

inline void to_json(nlohmann::json& j, const JsonRequestResponse& r) {
  j = nlohmann::json{{"type", r.type},
                     {"requestID", r.requestID},
                     {"otherUsername", r.otherUsername},
                     {"otherAvatar", r.otherAvatar}};
}

inline void from_json(const nlohmann::json& j, JsonRequestResponse& r) {
  detail::read_string(j, "type", r.type);
  detail::read_string(j, "requestID", r.requestID);
  detail::read_string(j, "otherUsername", r.otherUsername);
  detail::read_string(j, "otherAvatar", r.otherAvatar);
}

// The login result when an update is announced.
struct JsonLoginResponse {
  std::string type;
  std::int64_t version_code = 0;
  std::int64_t optional = 0;
  std::int64_t coin = 0;
  std::int64_t gift_coin = 0;
  std::string msg;
};

inline void to_json(nlohmann::json& j, const JsonLoginResponse& r) {
  j = nlohmann::json{{"type", r.type},     {"version_code", r.version_code},
                     {"optional", r.optional}, {"coin", r.coin},
                     {"gift_coin", r.gift_coin}, {"msg", r.msg}};
}

inline void from_json(const nlohmann::json& j, JsonLoginResponse& r) {
  detail::read_string(j, "type", r.type);
  detail::read_int(j, "version_code", r.version_code);
  detail::read_int(j, "optional", r.optional);
  detail::read_int(j, "coin", r.coin);
  detail::read_int(j, "gift_coin", r.gift_coin);
  detail::read_string(j, "msg", r.msg);
}

// A player's statistics.
struct JsonProfileResponse {
  std::string type;
  std::int64_t maxLevel = 0;
  std::int64_t winGames = 0;
  std::int64_t loseGames = 0;
};

inline void to_json(nlohmann::json& j, const JsonProfileResponse& r) {
  j = nlohmann::json{
      {"type", r.type}, {"maxLevel", r.maxLevel}, {"winGames", r.winGames}, {"loseGames", r.loseGames}};
}

inline void from_json(const nlohmann::json& j, JsonProfileResponse& r) {
  detail::read_string(j, "type", r.type);
  detail::read_int(j, "maxLevel", r.maxLevel);
  detail::read_int(j, "winGames", r.winGames);
  detail::read_int(j, "loseGames", r.loseGames);
}

struct JsonLeaderBoardResponse {
  std::string type;
  std::string userScore;
  std::string board;
};

inline void to_json(nlohmann::json& j, const JsonLeaderBoardResponse& r) {
  j = nlohmann::json{{"type", r.type}, {"userScore", r.userScore}, {"board", r.board}};
}

inline void from_json(const nlohmann::json& j, JsonLeaderBoardResponse& r) {
  detail::read_string(j, "type", r.type);
  detail::read_string(j, "userScore", r.userScore);
  detail::read_string(j, "board", r.board);
}

// Maps a reply text onto a record; false when the text is not a JSON object.
template <typename Record>
bool parse_record(std::string_view text, Record& out) {
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  from_json(j, out);
  return true;
}

template <typename Record>
std::string dump_record(const Record& r) {
  nlohmann::json j = r;
  // Replacing rather than throwing keeps a bad byte in stored text from taking a reply down.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace detail {

// Appends `s` as dump_record writes a JSON string: printable ASCII without quote or backslash as it
// stands, anything else through the library, so that both give the same bytes.
inline void append_string(std::string& out, const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

}  // namespace detail

// The match poll's reply, built without a JSON tree: the same bytes as the generic dump (keys in the
// library's sorted order), at a fraction of its cost on the server's busiest path.
inline std::string dump_record(const JsonResponse& r) {
  std::string out;
  out.reserve(200 + r.otherTbl.size() + r.tbl.size() + r.characters.size() + r.otherWords.size() + r.otherMsg.size());
  const std::pair<const char*, const std::string*> before_status[] = {
      {"{\"characters\":", &r.characters}, {",\"gameID\":", &r.gameID},         {",\"hardnes\":", &r.hardnes},
      {",\"levelID\":", &r.levelID},       {",\"otherMsg\":", &r.otherMsg},     {",\"otherProfile\":", &r.otherProfile},
      {",\"otherTbl\":", &r.otherTbl},     {",\"otherUsername\":", &r.otherUsername}, {",\"otherWords\":", &r.otherWords},
      {",\"rowCol\":", &r.rowCol}};
  for (const auto& [key, value] : before_status) {
    out += key;
    detail::append_string(out, *value);
  }
  out += ",\"status\":";
  out += std::to_string(r.status);
  out += ",\"tbl\":";
  detail::append_string(out, r.tbl);
  out += ",\"type\":";
  detail::append_string(out, r.type);
  out += '}';
  return out;
}

// One leaderboard row: name, avatar number, score text.
struct BoardRow {
  std::string name;
  std::int64_t avatar = 0;
  std::string score;
};

// "name,avatar,score|" per row, in rank order; the piece after the last "|" is empty.
inline std::string build_board(const std::vector<BoardRow>& rows) {
  std::string out;
  for (const auto& r : rows) {
    out += r.name;
    out += ',';
    out += std::to_string(r.avatar);
    out += ',';
    out += r.score;
    out += '|';
  }
  return out;
}

// Splits a board text into rows of fields; the piece after the last "|" is dropped.
inline std::vector<std::vector<std::string>> split_board(std::string_view board) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = board.find('|', start);
    if (bar == std::string_view::npos) break;
    std::string_view piece = board.substr(start, bar - start);
    std::vector<std::string> fields;
    std::size_t f = 0;
    for (;;) {
      std::size_t comma = piece.find(',', f);
      fields.emplace_back(piece.substr(f, comma == std::string_view::npos ? piece.size() - f : comma - f));
      if (comma == std::string_view::npos) break;
      f = comma + 1;
    }
    rows.push_back(std::move(fields));
    start = bar + 1;
  }
  return rows;
}

}  // namespace pellix::wire
