/*
 * Collects fields as plain text and encodes them only when the body is built, keeping repeated
 * names.
 */
#include "platform/net/web_form.h"

namespace ak {

WebForm& WebForm::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
  return *this;
}

WebForm& WebForm::Add(std::string name, int64_t value) {
  return Add(std::move(name), std::to_string(value));
}

std::string WebForm::Encode() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    // Even an empty field adds '=', so out is empty only before the first.
    if (!out.empty()) out += '&';
    out += FormEncode(name);
    out += '=';
    out += FormEncode(value);
  }
  return out;
}

}  // namespace ak
