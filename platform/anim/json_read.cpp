/*
 * Reads typed fields out of parsed JSON and turns each failure into an Error of kind kDamaged
 * instead of an exception. The field readers look the name up, check the type and only then
 * convert.
 */
#include "platform/anim/json_read.h"

#include <cmath>
#include <limits>

namespace ak::anim::detail {

// Built by appending: GCC 12's -O3 restrict check misfires on `"\"" + std::string(field)`.
Error FieldError(std::string_view field, std::string_view problem) {
  std::string m = "\"";
  m.append(field).append("\" ").append(problem);
  return Error{std::move(m), ErrorKind::kDamaged};
}

Result<Json> ParseJson(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value, which must be caught here
  // before use.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"malformed JSON", ErrorKind::kDamaged};
  return value;
}

// A field written as null is present, so it fails the type check rather than giving the fallback.
Result<float> Number(const Json& object, std::string_view field, float fallback) {
  auto it = object.find(field);
  if (it == object.end()) return fallback;
  if (!it->is_number()) return FieldError(field, "must be a number");
  auto v = FloatOf(*it);
  if (!v) return FieldError(field, v.error().message);
  return v;
}

// Callers check is_number first. The range is tested as a double because casting 1e39 to float,
// whose limit is about 3.4e38, is undefined.
Result<float> FloatOf(const Json& number) {
  const double v = number.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
    return Error{"is out of range for a float", ErrorKind::kDamaged};
  }
  return static_cast<float>(v);
}

Result<std::string> String(const Json& object, std::string_view field, std::string fallback) {
  auto it = object.find(field);
  if (it == object.end()) return fallback;
  if (!it->is_string()) return FieldError(field, "must be a string");
  return it->get<std::string>();
}

Result<bool> Bool(const Json& object, std::string_view field, bool fallback) {
  auto it = object.find(field);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) return FieldError(field, "must be true or false");
  return it->get<bool>();
}

Result<std::string> RequiredString(const Json& object, std::string_view field) {
  auto it = object.find(field);
  // The type test must precede get_ref, which throws on a mismatch.
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return FieldError(field, "must be a non-empty string");
  }
  return it->get<std::string>();
}

}  // namespace ak::anim::detail
