// Reading the game's URL-encoded forms and checking their fields. Every check returns the
// short reason the client gets back, so the handlers only decide what to do with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "config.hpp"
#include "platform/core/result.h"

namespace ak::server {

using Form = std::map<std::string, std::string, std::less<>>;

// Strict application/x-www-form-urlencoded: '+' is a space, %XX must be two hex digits,
// a field named twice is refused because the two readings could disagree.
Result<Form> parse_form(std::string_view body);

// True for "application/x-www-form-urlencoded", with an optional charset that must be UTF-8.
bool is_form_content_type(std::string_view content_type);

// The field's value, or "missing field NAME".
Result<std::string> require_field(const Form& form, std::string_view name);

// A user id: 1..max bytes of well-formed UTF-8 with no control characters.
Result<void> check_user_id(std::string_view id, const Limits& limits);

// A run id the game made when the run ended: 16..64 characters of A-Za-z0-9_-.
Result<void> check_run_id(std::string_view run_id);

// Decimal digits only (an optional leading '-' is read so it can be refused as out of
// range; "-0" is refused as not a number), no spaces, no '+', within [min, max].
Result<std::int64_t> parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace ak::server
