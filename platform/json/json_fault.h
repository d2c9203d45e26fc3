#pragma once
// Where a refused table text goes wrong. simdjson tells quickly that a text is wrong but
// not where; a refused text is read once more, slowly, value by value, to name its first
// fault by line and column of the caller's own text.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace ak::json {

// Deep enough for any table, shallow enough that hostile text can't exhaust the stack.
// The object that holds the table is level 0.
constexpr size_t kMaxDepth = 128;

// The message for `text`, refused: its own text lies inside `wrapping`, after a byte-order
// mark of `mark` bytes.
std::string DescribeFault(std::string_view text, Wrapping wrapping, size_t mark);

}  // namespace ak::json
