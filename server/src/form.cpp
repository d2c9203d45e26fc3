/*
 * Splits a URL-encoded body into a map of decoded fields and checks single values taken from it,
 * reporting each failure as an Error whose text can be shown to the client. parse_form cuts the
 * body first and decodes the pieces afterwards, and the field checks then work on decoded text.
 * Nothing is kept between calls, so these functions share no state.
 */
#include "form.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "protocol/form_codec.h"
#include "protocol/protocol.h"

namespace ak::server {
namespace {

Result<std::string> decode_component(std::string_view text) {
  auto decoded = protocol::FormDecodeAnySpelling(text);
  if (!decoded) return Error{"bad percent-encoding", ErrorKind::kInvalid};
  return std::move(*decoded);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char of 0x80 or more can become.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or -1 when
// the bytes are not well formed (overlong forms, surrogates and values past U+10FFFF too).
long next_code_point(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  long cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A sequence cannot start with a continuation byte (0x80 to 0xBF) or with 0xF8 and above.
    return -1;
  }
  // On -1 the index i stays where it was, so a caller must stop there; going on would read the
  // same bytes again without end.
  if (i + len > s.size()) return -1;
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by sequence length, this is the smallest code point that needs that many bytes. The
  // bytes C0 AF decode to 0x2F, which is below 0x80 for length 2, so they are refused.
  static constexpr long kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

}  // namespace

Result<Form> parse_form(std::string_view body) {
  Form form;
  std::size_t pos = 0;
  // After the last pair pos becomes size + 1, which ends the loop. An empty body or a trailing '&'
  // instead makes one more pass with an empty pair and breaks, so an empty body gives an empty
  // form.
  while (pos <= body.size()) {
    std::size_t end = body.find('&', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(pos, end - pos);
    pos = end + 1;
    if (pair.empty()) {
      if (end == body.size()) break;
      continue;
    }
    // The split comes before decoding, so an encoded %3D or %26 stays part of the text. Only the
    // first '=' counts: "a=b=c" has the value "b=c", and "a" alone has an empty one.
    std::size_t eq = pair.find('=');
    std::string_view raw_name = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    AK_TRY(name, decode_component(raw_name));
    AK_TRY(value, decode_component(raw_value));
    if (name.empty()) return Error{"empty field name", ErrorKind::kInvalid};
    // Names are compared after decoding, so "A" and "%41" count as the same field.
    if (form.contains(name)) return Error{"field " + name + " given twice", ErrorKind::kInvalid};
    form.emplace(std::move(name), std::move(value));
  }
  return form;
}

bool is_form_content_type(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  if (lower(trim(content_type.substr(0, semi))) != "application/x-www-form-urlencoded") return false;
  while (semi != std::string_view::npos) {
    // The view shrinks past each ';' and semi is found again within the shorter view, so it must
    // be updated before the continue below.
    content_type.remove_prefix(semi + 1);
    semi = content_type.find(';');
    std::string param = lower(trim(content_type.substr(0, semi)));
    if (param.rfind("charset=", 0) != 0) continue;
    std::string charset = param.substr(8);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
      charset = charset.substr(1, charset.size() - 2);
    if (charset != "utf-8" && charset != "utf8") return false;
  }
  return true;
}

Result<std::string> require_field(const Form& form, std::string_view name) {
  auto it = form.find(name);
  if (it == form.end()) return Error{"missing field " + std::string(name), ErrorKind::kInvalid};
  return it->second;
}

Result<void> check_user_id(std::string_view id, const Limits& limits) {
  if (id.empty()) return Error{"empty UserId", ErrorKind::kInvalid};
  if (id.size() > limits.max_user_id_bytes) return Error{"UserId too long", ErrorKind::kLimit};
  std::size_t i = 0;
  while (i < id.size()) {
    long cp = next_code_point(id, i);
    if (cp < 0) return Error{"UserId is not UTF-8", ErrorKind::kInvalid};
    // Besides ASCII controls and DEL this refuses the C1 range and the Unicode line and paragraph
    // separators; the bytes C2 85, for instance, decode to 0x85.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
      return Error{"UserId holds control characters", ErrorKind::kInvalid};
  }
  return {};
}

Result<void> check_run_id(std::string_view run_id) {
  if (run_id.size() < protocol::kRunIdShortest || run_id.size() > protocol::kRunIdLongest)
    return Error{"RunId must be " + std::to_string(protocol::kRunIdShortest) + " to " +
                     std::to_string(protocol::kRunIdLongest) + " characters",
                 ErrorKind::kInvalid};
  if (!protocol::IsRunId(run_id))
    return Error{"RunId holds a character other than A-Z a-z 0-9 _ -", ErrorKind::kInvalid};
  return {};
}

Result<std::int64_t> parse_whole_number(std::string_view text, std::int64_t min, std::int64_t max) {
  bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // Eighteen digits reach at most 999,999,999,999,999,999, which fits in 64 signed bits, so the
  // multiplication below cannot overflow. Leading zeros count towards the eighteen.
  if (digits.empty() || digits.size() > 18) return Error{"not a whole number in range", ErrorKind::kInvalid};
  // "-0" is not how any client writes zero; like "+5" it is not a plain number.
  if (negative && digits.find_first_not_of('0') == std::string_view::npos)
    return Error{"not a whole number", ErrorKind::kInvalid};
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error{"not a whole number", ErrorKind::kInvalid};
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < min || value > max) return Error{"not a whole number in range", ErrorKind::kInvalid};
  return value;
}

}  // namespace ak::server
