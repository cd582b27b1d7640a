#include "account/reply_text.h"

#include "online/reply_pieces.h"
#include "platform/log.h"
#include "shell/ui_velora.h"

namespace pellix::account {

std::optional<std::size_t> avatarIndex(std::int64_t number) {
  if (number < 0 || static_cast<std::uint64_t>(number) >= UIVelora::avatars.size()) return std::nullopt;
  return static_cast<std::size_t>(number);
}

std::optional<std::size_t> avatarIndex(std::string_view text) {
  const auto n = parseDecimal(text);
  if (!n) return std::nullopt;
  return avatarIndex(*n);
}


}  // namespace pellix::account
