#pragma once
// Fills a record from one row by field name. Its methods are seen where records are read,
// so a record's field list compiles to direct calls.
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/json_rows.h"

namespace ak::json {

class RowReader final : public FieldVisitor {
 public:
  // The next row. Rows of a table mostly repeat one key order, and a record asks for its
  // fields in one order, so where a field stood in the last row is kept for the next.
  void Start(std::span<const Member> row, size_t index) {
    row_ = row;
    index_ = index;
    asked_ = 0;
    error_.clear();
    bool same = row.size() == layout_.size();
    for (size_t k = 0; same && k < row.size(); ++k) {
      same = row[k].head == layout_[k].head && (row[k].head.Whole() || row[k].key == layout_[k].key);
    }
    if (!same) {
      layout_.assign(row.begin(), row.end());
      slots_.clear();
    }
  }

  void Field(std::string_view key, std::string& value) override {
    if (const ScalarValue* v = Lookup(key)) {
      if (v->kind == ScalarValue::Kind::kString) {
        value.assign(v->text);
      } else {
        Fail(key, v, "a string");
      }
    }
  }

  void Field(std::string_view key, int32_t& value) override {
    const ScalarValue* v = Lookup(key);
    if (!v) return;
    if (v->kind != ScalarValue::Kind::kNumber) return Fail(key, v, "a whole number");
    constexpr double kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    if (v->isInteger) {
      if (v->integer < kMin || v->integer > kMax)
        return Fail(key, "is out of range for a 32-bit whole number");
      value = static_cast<int32_t>(v->integer);
    } else if (std::trunc(v->number) != v->number || v->number < kMin || v->number > kMax) {
      Fail(key, "is not a 32-bit whole number");
    } else {
      value = static_cast<int32_t>(v->number);
    }
  }

  void Field(std::string_view key, float& value) override {
    const ScalarValue* v = Lookup(key);
    if (!v) return;
    if (v->kind != ScalarValue::Kind::kNumber) return Fail(key, v, "a number");
    if (!std::isfinite(static_cast<float>(v->number))) return Fail(key, "is out of range for a float");
    value = static_cast<float>(v->number);
  }

  const std::string& error() const { return error_; }

 private:
  const ScalarValue* Lookup(std::string_view key) {
    if (!error_.empty()) return nullptr;
    const size_t asked = asked_++;
    if (asked < slots_.size() && slots_[asked].key.data() == key.data() &&
        slots_[asked].key.size() == key.size()) {
      return &row_[slots_[asked].member].value;
    }
    return Search(key, asked);
  }
  // The rest, out of line: the first row of a layout, a missing key, a wrong value.
  const ScalarValue* Search(std::string_view key, size_t asked);
  void Fail(std::string_view key, const ScalarValue* v, const char* expected);
  void Fail(std::string_view key, const std::string& problem);

  // Where the field asked for in turn stands in rows of the kept layout.
  struct Slot {
    std::string_view key;
    size_t member;
  };

  std::span<const Member> row_;
  size_t index_ = 0;
  std::string error_;
  std::vector<Member> layout_;
  std::vector<Slot> slots_;
  size_t asked_ = 0;
};

}  // namespace ak::json
