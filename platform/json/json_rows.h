#pragma once
// The table text read with simdjson into rows of flat members: each member's key and its
// value if it is a string or a number. The views point into the parser's buffers and hold
// only during the call that hands them out.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#include "platform/core/result.h"
#include "platform/json/json.h"

namespace ak::json {

struct ScalarValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool isInteger = false;  // written without fraction or exponent, and fits 64 bits
  int64_t integer = 0;
  double number = 0;
  std::string_view text;
};

// The first bytes of a key and its length in one word: unequal heads tell unequal keys
// without a string compare, and for short keys equal heads tell equal keys.
struct KeyHead {
  // The overlapping loads below put each byte in its own place only on little-endian hosts.
  static_assert(std::endian::native == std::endian::little);

  uint64_t bytes = 0;
  size_t size = 0;

  explicit KeyHead(std::string_view key) : size(key.size()) {
    // Two overlapping loads cover any length from 2 to 8 without a loop.
    const char* p = key.data();
    if (size >= 8) {
      bytes = Load<uint64_t>(p);
    } else if (size >= 4) {
      bytes = Load<uint32_t>(p) | uint64_t{Load<uint32_t>(p + size - 4)} << (8 * (size - 4));
    } else if (size >= 2) {
      bytes = Load<uint16_t>(p) | uint64_t{Load<uint16_t>(p + size - 2)} << (8 * (size - 2));
    } else if (size == 1) {
      bytes = static_cast<unsigned char>(p[0]);
    }
  }
  bool operator==(const KeyHead&) const = default;
  bool Whole() const { return size <= sizeof bytes; }

 private:
  template <class U>
  static U Load(const char* p) {
    U u;
    std::memcpy(&u, p, sizeof u);
    return u;
  }
};

struct Member {
  std::string_view key;
  KeyHead head{key};
  ScalarValue value;
};

// "a string", "an object", ...: how a message names a kind.
const char* KindName(ScalarValue::Kind kind);

// One element of the table's array; `members` is empty unless it is an object. An error
// stops the reading and is returned as it is.
using RowFn =
    std::function<Result<void>(size_t index, ScalarValue::Kind kind, std::span<const Member> members)>;

// Reads `text` as one JSON object and hands the elements of the array under `key` to `row`,
// after telling `expect` (when given) how many there are.
Result<void> ReadRows(std::string_view text, std::string_view key, Wrapping wrapping,
                      const std::function<void(size_t)>& expect, const RowFn& row);

}  // namespace ak::json
