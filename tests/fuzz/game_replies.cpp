// fuzz-libs: pellix_protocol
// fuzz-parts: platform puzzle online
// The game's reading of the server's replies: every reply record with its type checks, the game
// record's level, the leaderboard text, the "|" pieces and the opponent's board-state string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "online/board_state.h"
#include "online/records.h"
#include "online/reply_pieces.h"
#include "online/wire.h"
#include "platform/log.h"
#include "puzzle/level.h"

namespace {

using namespace pellix;

template <typename Record>
void read(std::string_view text) {
  Record r;
  std::string why;
  const RecordRead result = readRecord(text, r, why);
  // Whatever the type checks let through, the plain mapping reads too.
  Record plain;
  if (result == RecordRead::Read && !wire::parse_record(text, plain)) __builtin_trap();
  if (result != RecordRead::Read && why.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (px::log::setStderr(false), true);   // the decoder's "others:" lines
  (void)quiet;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  read<wire::JsonResponse>(in);
  read<wire::JsonRequestResponse>(in);
  read<wire::JsonLoginResponse>(in);
  read<wire::JsonProfileResponse>(in);
  read<wire::JsonLeaderBoardResponse>(in);

  // A game record the game accepts has a level it can play within the game's limits.
  wire::JsonResponse record;
  std::string why;
  if (readRecord(in, record, why) == RecordRead::Read && levelProblem(record).empty()) {
    LevelState level;
    if (!decodeLevel(levelOf(record), level).empty()) __builtin_trap();
    if (level.rows > kMaxGridSide || level.cols > kMaxGridSide) __builtin_trap();
    // The opponent's board state lands only inside the grid.
    applyBoardState(level.otherUserAnswer, record.otherTbl);
    if (level.otherUserAnswer.size() != static_cast<std::size_t>(level.rows)) __builtin_trap();
    for (const auto& row : level.otherUserAnswer) {
      if (row.size() != static_cast<std::size_t>(level.cols)) __builtin_trap();
      for (const auto& cell : row) {
        if (!cell.empty() && cell != "1" && cell != "2") __builtin_trap();
      }
    }
    // A board's own state read back onto a board of its shape gives the same state.
    StrGrid copy = level.otherUserAnswer;
    applyBoardState(copy, boardStateOf(level.otherUserAnswer));
    if (boardStateOf(copy) != boardStateOf(level.otherUserAnswer)) __builtin_trap();
  }

  for (const auto& row : wire::split_board(in)) {
    if (row.empty()) __builtin_trap();
  }
  if (const auto n = secondPieceAsInt(in); n && in.find('|') == std::string_view::npos) __builtin_trap();
  (void)parseDecimal(in);
  return 0;
}
