// libFuzzer target for the form reader, the field checks and the replay's base64: no input may crash them,
// and what they accept must hold the properties the handlers rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base64.hpp"
#include "form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ak::server::Limits limits;
  // Strict base64 has one text per byte string: what it accepts encodes back to itself.
  if (auto bytes = ak::server::decode_base64(text); bytes && ak::server::encode_base64(*bytes) != text)
    std::abort();
  (void)ak::server::is_form_content_type(text);
  auto form = ak::server::parse_form(text);
  if (form) {
    for (const auto& [name, value] : *form) {
      if (name.empty()) std::abort();
      if (ak::server::check_user_id(value, limits)) {
        if (value.empty() || value.size() > limits.max_user_id_bytes) std::abort();
        for (unsigned char c : value)
          if (c < 0x20 || c == 0x7F) std::abort();
      }
      if (auto n = ak::server::parse_whole_number(value, 0, limits.max_score); n) {
        if (*n < 0 || *n > limits.max_score) std::abort();
      }
    }
  }
  return 0;
}
