#pragma once
// The JSON reader and writer for records filled by field name. Records describe their
// fields once with a visitor; the same description reads and writes them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace ak::json {

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Field(std::string_view key, std::string& value) = 0;
  virtual void Field(std::string_view key, int32_t& value) = 0;
  virtual void Field(std::string_view key, float& value) = 0;
};

class RowReader;  // a FieldVisitor filling from one row, platform/json/json_row_reader.h

// Bytes at the start and the end of a text that were added around the caller's own text.
struct Wrapping {
  size_t prefix = 0;
  size_t suffix = 0;
};

// Reads `text` as one JSON object and the array of objects under `key`; `row` is called
// once per element, in order, with a visitor that fills the fields it names. Every field a
// record names must be present with the right type; other keys are ignored. Inside a
// wrapping, the caller's own text must be exactly one JSON value (a UTF-8 byte-order mark
// before it is skipped), and errors name lines and columns of that text. `expect`, when
// given, learns the number of elements before the first row, to make room for them.
Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(RowReader&)>& row, Wrapping wrapping = {},
                             const std::function<void(size_t)>& expect = nullptr);

// Writes {"<key>": [rows]}; `row(i, visitor)` names the fields of row i.
std::string WriteObjectArray(std::string_view key, size_t count,
                             const std::function<void(size_t, FieldVisitor&)>& row, bool pretty);

}  // namespace ak::json
