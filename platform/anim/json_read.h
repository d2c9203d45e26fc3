#pragma once
// Small checked readers over nlohmann::json for the content formats: each failure becomes
// an Error that says which field is wrong, so a content author can fix the file.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/anim/clip.h"
#include "platform/core/result.h"

namespace ak::anim::detail {

using Json = nlohmann::json;

// Parses without exceptions; a syntax error becomes "malformed JSON".
Result<Json> ParseJson(std::string_view text);

// A JSON number as a float; one past what a float holds is an error, not infinity.
Result<float> FloatOf(const Json& number);

// `field` absent: `fallback`; present with the wrong type: an error.
Result<float> Number(const Json& object, std::string_view field, float fallback);
Result<std::string> String(const Json& object, std::string_view field, std::string fallback);
Result<bool> Bool(const Json& object, std::string_view field, bool fallback);
Result<std::string> RequiredString(const Json& object, std::string_view field);

// "\"field\" <problem>", the form of every field error.
Error FieldError(std::string_view field, std::string_view problem);

// A clip from its JSON value (rigs hold clips inline too).
Result<Clip> ClipFromJson(const Json& value);

}  // namespace ak::anim::detail
