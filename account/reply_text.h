#pragma once
// Avatar numbers in the game server's replies (the "|" pieces are read by online/reply_pieces.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::account {

// An avatar number that indexes the avatar list, or nothing.
std::optional<std::size_t> avatarIndex(std::string_view text);
std::optional<std::size_t> avatarIndex(std::int64_t number);

}  // namespace pellix::account
