#pragma once
// A form as the game server reads it: named text fields, sent in the order they were added,
// as an application/x-www-form-urlencoded UTF-8 body.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ak {

class WebForm {
 public:
  using Field = std::pair<std::string, std::string>;

  WebForm() = default;
  // The fields in this order: what protocol/forms.h builds for every form the game sends.
  WebForm(std::vector<Field> fields) : fields_(std::move(fields)) {}

  WebForm& Add(std::string name, std::string value);
  // Integers go as decimal digits.
  WebForm& Add(std::string name, int64_t value);
  WebForm& Add(std::string name, int32_t value) { return Add(std::move(name), static_cast<int64_t>(value)); }

  const std::vector<Field>& Fields() const { return fields_; }
  // name=value pairs joined by '&', each side encoded by FormEncode.
  std::string Encode() const;

 private:
  std::vector<Field> fields_;
};

// The HTML form encoding of the bytes of `text` (taken as UTF-8): ASCII letters, digits and
// "*-._" stay, a space becomes '+', every other byte becomes %XX in upper-case hex.
std::string FormEncode(std::string_view text);
// The inverse of FormEncode; absent for text FormEncode never writes.
std::optional<std::string> FormDecode(std::string_view text);

}  // namespace ak
