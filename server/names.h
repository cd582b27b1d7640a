// Which user names the server accepts.
#pragma once

#include <string_view>

namespace pellix::server {

// 4 to 20 characters, each a Latin or Persian letter, a Latin or Persian digit or "_", and no reply
// word inside (in any letter case), so that no reply that carries a name can be misread.
bool valid_user_name(std::string_view name);

// True when the text contains a reply word, compared without regard to Latin letter case.
bool contains_reply_word(std::string_view text);

}  // namespace pellix::server
