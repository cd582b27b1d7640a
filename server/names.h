// Which user names the server accepts.
#pragma once

#include <string>
#include <string_view>

namespace pellix::server {

// 4 to 20 characters, each a Latin or Persian letter, a Latin or Persian digit or "_", and no reply
// word inside (in any letter case), so that no reply that carries a name can be misread.
bool valid_user_name(std::string_view name);

// The form of a name that uniqueness compares: the Arabic letters a Persian keyboard may give instead of
// their Persian look-alikes (yeh, alef maksura, kaf, heh forms, heh with yeh above as heh and hamza) and
// Persian or Arabic-Indic digits are folded to one
// form, so two names that read the same are the same name. Names are stored as written.
std::string name_key(std::string_view name);

// A chat message as it is stored and delivered: control characters, bidi embeddings, overrides, isolates
// and marks, the byte order mark and zero-width spaces dropped; the zero-width non-joiner, which Persian
// writing needs, and the joiner of emoji sequences stay. Valid UTF-8 in, valid UTF-8 out.
std::string clean_chat(std::string_view text);

// True when the text contains a reply word, compared without regard to Latin letter case.
bool contains_reply_word(std::string_view text);

}  // namespace pellix::server
