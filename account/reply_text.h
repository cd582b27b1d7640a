#pragma once
// Reading the plain-text replies of the game server: "Word|number" pieces and avatar numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::account {

// The second "|" piece of a reply read as a decimal integer, e.g. 50 from "RegisterSuccess|50";
// nothing when there is no second piece or it is not an integer of 32 bits.
std::optional<int> secondPieceAsInt(std::string_view reply);

// A decimal integer (surrounding blanks allowed), or nothing.
std::optional<int> parseDecimal(std::string_view text);

// An avatar number that indexes the avatar list, or nothing.
std::optional<std::size_t> avatarIndex(std::string_view text);
std::optional<std::size_t> avatarIndex(std::int64_t number);

// The picture of an avatar number, or "" (logged) when it is not one.
std::string avatarPicture(std::int64_t number);

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace pellix::account
