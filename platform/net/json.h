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

// Reads `text` as one JSON object and the array of objects under `key`; `row` is called
// once per element, in order, with a visitor that fills the fields it names. Every field a
// record names must be present with the right type; other keys are ignored. Positions in
// errors are counted as if the first `prefixLength` bytes (a wrapper added around the
// caller's text) were not there.
Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(FieldVisitor&)>& row, size_t prefixLength = 0);

// Writes {"<key>": [rows]}; `row(i, visitor)` names the fields of row i.
std::string WriteObjectArray(std::string_view key, size_t count,
                             const std::function<void(size_t, FieldVisitor&)>& row, bool pretty);

}  // namespace ak::json
