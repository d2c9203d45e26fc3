/*
 * Collects name and value pairs and writes them as a form body; FormDecode reads one encoded name
 * or value back, not a whole body, since it refuses a bare & or =. It accepts just the spelling
 * FormEncode produces, so whatever it accepts encodes to the same text again.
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
    // An empty out marks the first field reliably, because even an empty name and value add an =.
    if (!out.empty()) out += '&';
    out += FormEncode(name);
    out += '=';
    out += FormEncode(value);
  }
  return out;
}

std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that the shift below gives an index from 0 to 15: 0xC3 becomes %C3.
    auto byte = static_cast<unsigned char>(ch);
    bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (keep) {
      out += ch;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Lower-case digits are refused, because FormEncode writes only upper-case ones.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: %4 alone has i + 2 equal to the size and is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const auto decoded = static_cast<unsigned char>(hi * 16 + lo);
      // FormEncode writes a space as '+' and the unreserved bytes as themselves.
      const bool unreserved = (decoded >= 'a' && decoded <= 'z') || (decoded >= 'A' && decoded <= 'Z') ||
                              (decoded >= '0' && decoded <= '9') || decoded == '*' || decoded == '-' ||
                              decoded == '.' || decoded == '_' || decoded == ' ';
      // %41 is refused, for example, since A is written as itself.
      if (unreserved) return std::nullopt;
      out += static_cast<char>(decoded);
      i += 2;
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace ak
