// What a game server is set to: its limits, gifts, match rules and time-outs.
#pragma once

#include "server/rate_limit.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellix::server {

// Requests allowed per remote address and per player; a rate of 0 switches a limit off.
struct Limits {
  Bucket per_address{100, 200};  // requests that name no valid credential
  Bucket per_player{4, 12};  // the game polls at most about once a second
  Bucket signups{0.1, 5};    // sign-ups per remote address: one every 10 s, 5 at once
};

struct Settings {
  std::int64_t register_gift = 50;
  std::int64_t daily_gift = 20;
  std::int64_t latest_version = 4;
  std::int64_t update_optional = 1;
  std::int64_t update_coin = 0;
  std::string update_msg;
  // A waiting player or inviter that has not polled for this long is out of match-making.
  std::chrono::milliseconds poll_timeout{5'000};
  // An invited player that has not asked for invitations for this long is not coming: "CantFindUser".
  std::chrono::milliseconds invitee_timeout{5'000};
  // A running match one side has not reported on for this long, while the other reports, goes to the other.
  std::chrono::milliseconds silent_timeout{15'000};
  // A running match nobody has reported on for this long is dropped, counting nothing.
  std::chrono::milliseconds idle_game{10 * 60'000};
  // How long a finished match still answers late requests with its result.
  std::chrono::milliseconds keep_finished{10 * 60'000};
  // Match-making polls this soon after the player's last report on a running match are late ones.
  std::chrono::milliseconds busy_window{3'000};
  // How long an idle player's place in memory (presence, answered invitations) is kept.
  std::chrono::milliseconds forget{60'000};
  // The least time a person takes to trace one grid word: a side's reports may not have found more words
  // than the time since its first report holds of these. 0 switches the pace check off.
  std::chrono::milliseconds word_floor{150};
  // Cells a side may find without a whole word: the game's hints in a match.
  int match_hints = 3;
  // Shared store: a node owns its matches for this long after it last heard from the store (it renews
  // that every second); past it, it answers for none of them until it has taken each over again.
  std::chrono::milliseconds match_lease{5'000};
  // Pending invitations one player may have waiting for it: past it the oldest lapses, except that a
  // player it played lately only gives way to another such player.
  std::size_t max_invites_in = 4;
  Limits limits;
  // The game's last level: a login may report "MaxLevel" from 0 up to it (the program takes it from the
  // level database).
  std::int64_t last_level = 5000;
  // How long a transfer code holds, unless used or replaced first.
  std::int64_t transfer_valid_seconds = 24 * 3600;
};

}  // namespace pellix::server
