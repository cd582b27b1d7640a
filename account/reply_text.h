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

// The picture of an avatar number, or "" (logged) when it is not one.
std::string avatarPicture(std::int64_t number);

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace pellix::account
