// The ids players sign in with: what is refused, and the one form each is kept and looked up in.
#pragma once

#include <string>
#include <string_view>

#include "config.hpp"
#include "platform/core/result.h"

namespace ak::server {

// The id as the store keeps it: check_user_id's rules, then no character that shows nothing
// or turns the text's direction (format characters, default-ignorable ones, bidi controls) and
// none unassigned, then Unicode NFC, so that two spellings of one text are one user. The
// reason is the client's 400.
Result<std::string> user_id_in_nfc(std::string_view id, const Limits& limits);

}  // namespace ak::server
