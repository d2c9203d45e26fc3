#pragma once
// A form as the game server reads it: named text fields, sent in the order they were added,
// as an application/x-www-form-urlencoded UTF-8 body.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/form_codec.h"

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

using protocol::FormDecode;
using protocol::FormEncode;

}  // namespace ak
