/*
 * Brings a sign-in id to one spelling, or says why it is refused. An id with non-ASCII bytes goes
 * from UTF-8 to UTF-16, has its characters tested, is composed, and returns to UTF-8. The length
 * limit is then applied to the result, since that is the text callers receive.
 */
#include "user_ids.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

#include "form.hpp"

namespace ak::server {
namespace {

bool hidden_or_turning(UChar32 c) {
  auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_SURROGATE ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

}  // namespace

Result<std::string> user_id_in_nfc(std::string_view id, const Limits& limits) {
  AK_TRY_VOID(check_user_id(id, limits));
  // Most ids are ASCII, which check_user_id has fully judged and which is its own NFC: the
  // login of such an id costs no conversion.
  if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(id);

  // The ICU calls below share this status and do nothing once it holds a failure, so it is tested
  // after each step.
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes: a four-byte character becomes two units.
  // The extra one leaves room for the terminator.
  std::vector<UChar> wide(id.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, id.data(),
                static_cast<int32_t>(id.size()), &status);
  if (U_FAILURE(status)) return Error{"UserId is not UTF-8", ErrorKind::kInvalid};
  for (int32_t i = 0; i < wide_len;) {
    UChar32 c;
    // Moves i past one whole character, two units for a surrogate pair, so c is a full code point.
    U16_NEXT(wide.data(), i, wide_len, c);
    if (hidden_or_turning(c))
      return Error{"UserId holds invisible, direction-changing or unassigned characters",
                   ErrorKind::kInvalid};
  }

  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return Error{"UserId cannot be normalised", ErrorKind::kInvalid};
  // NFC of a text is at most three times as long in UTF-16.
  std::vector<UChar> composed(static_cast<std::size_t>(wide_len) * 3 + 1);
  int32_t composed_len = unorm2_normalize(nfc, wide.data(), wide_len, composed.data(),
                                          static_cast<int32_t>(composed.size()), &status);
  if (U_FAILURE(status)) return Error{"UserId cannot be normalised", ErrorKind::kInvalid};

  // One UTF-16 unit takes at most three bytes, and a pair takes four for its two units.
  std::string out(static_cast<std::size_t>(composed_len) * 3, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, composed.data(), composed_len, &status);
  if (U_FAILURE(status)) return Error{"UserId cannot be normalised", ErrorKind::kInvalid};
  out.resize(static_cast<std::size_t>(out_len));
  // NFC can lengthen a text: U+0958, three bytes, becomes U+0915 U+093C, six bytes.
  if (out.size() > limits.max_user_id_bytes) return Error{"UserId too long", ErrorKind::kLimit};
  return out;
}

}  // namespace ak::server
