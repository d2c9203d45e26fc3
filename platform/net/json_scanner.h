#pragma once
// A strict, fast JSON reader for tables: arrays of flat row objects. It checks the whole
// text (RFC 8259, UTF-8, nesting depth) but keeps only what rows need: each member's key
// and its value if it is a string or a number; anything else is checked and skipped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ak::json {

struct ScalarValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool isInteger = false;  // written without fraction or exponent, and fits 64 bits
  int64_t integer = 0;
  double number = 0;
  std::string text;
};

struct Member {
  std::string key;
  ScalarValue value;
};

struct ScanError {
  size_t offset = 0;  // byte where the problem was found
  std::string reason;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // The array under the wanted key is not an array: its kind.
  virtual bool NotAnArray(ScalarValue::Kind kind) = 0;
  // One element of that array; members are empty unless it is an object. False stops.
  virtual bool Row(size_t index, ScalarValue::Kind kind, std::span<const Member> members) = 0;
};

// Scans `text` as one JSON object and hands the elements of the array under `key` to
// `sink`. Returns false with `error` set on a syntax problem; `found` tells whether the
// key was there.
bool ScanRows(std::string_view text, std::string_view key, RowSink& sink, bool& found, ScanError& error);

}  // namespace ak::json
