#pragma once
// Reading the server's plain-text replies: "Word|number" pieces and decimal numbers.
#include <optional>
#include <string_view>

namespace pellix {

// The second "|" piece of a reply read as a decimal integer, e.g. 50 from "RegisterSuccess|50";
// nothing when there is no second piece or it is not an integer of 32 bits.
std::optional<int> secondPieceAsInt(std::string_view reply);

// A decimal integer (surrounding blanks allowed), or nothing.
std::optional<int> parseDecimal(std::string_view text);

}  // namespace pellix
