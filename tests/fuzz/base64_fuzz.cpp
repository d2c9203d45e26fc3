// The strict base64 reader: what it takes is the one text the encoder writes for those bytes.
#include <string>

#include "protocol/base64.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> bytes = ak::protocol::Base64Decode(text)) {
    ak::fuzz::Require(ak::protocol::Base64Encode(*bytes) == text, "a decoded text encodes back to itself");
  }
  ak::fuzz::Require(ak::protocol::Base64Decode(ak::protocol::Base64Encode(text)) == text,
                    "any bytes come back");
  return 0;
}
