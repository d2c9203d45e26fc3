/*
 * Builds a RunStartRequest from a posted form, checking one field after another, so the first bad
 * field decides the answer and the request is filled only from checked values.
 */
#include "run_start_form.hpp"

#include "protocol/protocol.h"

namespace ak::server {

Result<RunStartRequest> read_run_start(const Form& form, const Limits& limits) {
  namespace field = protocol::field;
  RunStartRequest request;
  AK_TRY(id, require_field(form, field::kUserId));
  AK_TRY_VOID(check_user_id(id, limits));
  AK_TRY(platform, require_field(form, field::kPlatform));
  if (platform != "desktop" && platform != "android")
    return Error{std::string(field::kPlatform) + " must be desktop or android", ErrorKind::kInvalid};
  AK_TRY(character_text, require_field(form, field::kCharacter));
  auto character = parse_whole_number(character_text, 0, kMostCharacters);
  if (!character) return character.error().Within(std::string(field::kCharacter) + " ");
  // An absent field leaves the default, a run that is not daily. A present one must be exactly
  // "1": "0" or an empty value is refused, not read as no.
  if (auto daily = form.find(field::kDaily); daily != form.end()) {
    if (daily->second != "1") return Error{std::string(field::kDaily) + " must be 1", ErrorKind::kInvalid};
    request.daily = true;
  }
  request.user_id = std::move(id);
  request.platform = std::move(platform);
  request.character = *character;
  return request;
}

}  // namespace ak::server
