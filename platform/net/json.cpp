/*
 * Turns JSON rows into records and records back into JSON, both through a visitor to which the
 * caller's row function names its fields. Reading passes the rows through one RowReader, which
 * looks up the named fields, converts them and holds the first error, and that error ends the
 * read. Writing fills a fresh object for each row and appends it to the array. The reader carries
 * the key layout and field positions from row to row, so Start must run before a row's fields are
 * asked for.
 */
#include "platform/net/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/net/json_rows.h"

namespace ak::json {

namespace {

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
    // A changed layout voids the slots, whose member indexes could now point at other fields.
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
    // 1e3 and 5.0 are not isInteger, yet are accepted as 1000 and 5, while 2.5 is refused. The
    // range check must precede the cast, which is undefined for a double outside int32_t.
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
    // Tested after narrowing: 1e39 is finite as a double but not as a float.
    if (!std::isfinite(static_cast<float>(v->number))) return Fail(key, "is out of range for a float");
    value = static_cast<float>(v->number);
  }

  const std::string& error() const { return error_; }

 private:
  const ScalarValue* Lookup(std::string_view key) {
    // After an error the remaining fields keep their old values, and the message stays that of the
    // first problem.
    if (!error_.empty()) return nullptr;
    const size_t asked = asked_++;
    // Compares the key's address and length, not its characters, so field names need storage that
    // stays unchanged between rows, as string literals have.
    if (asked < slots_.size() && slots_[asked].key.data() == key.data() &&
        slots_[asked].key.size() == key.size()) {
      return &row_[slots_[asked].member].value;
    }
    // Rows are short: a walk from the end finds the last of repeated keys, which holds.
    const KeyHead head(key);
    for (size_t k = row_.size(); k-- > 0;) {
      if (row_[k].head == head && (head.Whole() || row_[k].key == key)) {
        // Appended only when this turn is the next free one, so a slot's index equals its turn. A
        // different key asked at a known turn is found by the walk and leaves the slot alone.
        if (asked == slots_.size()) slots_.push_back({key, k});
        return &row_[k].value;
      }
    }
    error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" is missing";
    return nullptr;
  }
  void Fail(std::string_view key, const ScalarValue* v, const char* expected) {
    Fail(key, std::string("is ") + KindName(v->kind) + ", expected " + expected);
  }
  void Fail(std::string_view key, const std::string& problem) {
    error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" " + problem;
  }

  // Where the field asked for in turn stands in rows of the kept layout.
  struct Slot {
    std::string_view key;
    size_t member;
  };

  // A view of the current row only; layout_ is a copy, so it can be compared with the next row.
  std::span<const Member> row_;
  size_t index_ = 0;
  std::string error_;
  std::vector<Member> layout_;
  std::vector<Slot> slots_;
  size_t asked_ = 0;
};

class RowWriter final : public FieldVisitor {
 public:
  explicit RowWriter(nlohmann::ordered_json& out) : out_(out) {}
  void Field(std::string_view key, std::string& value) override { out_[std::string(key)] = value; }
  void Field(std::string_view key, int32_t& value) override { out_[std::string(key)] = value; }
  void Field(std::string_view key, float& value) override {
    // Through the shortest decimal form, so 0.1f is written as 0.1, not 0.10000000149.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // The plain widening stays if to_chars fails.
    double d = value;
    if (ec == std::errc()) std::from_chars(buf, end, d);
    out_[std::string(key)] = d;
  }

 private:
  nlohmann::ordered_json& out_;
};

}  // namespace

Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(FieldVisitor&)>& row, Wrapping wrapping,
                             const std::function<void(size_t)>& expect) {
  // Shared by all rows, so the layout learned from one serves the next.
  RowReader reader;
  return ReadRows(
      text, key, wrapping, expect,
      [&](size_t index, ScalarValue::Kind kind, std::span<const Member> members) -> Result<void> {
        if (kind != ScalarValue::Kind::kObject) {
          return Error{"row " + std::to_string(index) + " is " + KindName(kind) + ", not an object"};
        }
        reader.Start(members, index);
        // Fields are written as they are read, so a failing row may leave its record partly
        // filled.
        row(reader);
        if (!reader.error().empty()) return Error{reader.error()};
        return {};
      });
}

std::string WriteObjectArray(std::string_view key, size_t count,
                             const std::function<void(size_t, FieldVisitor&)>& row, bool pretty) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  // The reference stays valid because doc gains no further keys; with a count of 0 the array is
  // written empty.
  nlohmann::ordered_json& items = doc[std::string(key)] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < count; ++i) {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    RowWriter writer(element);
    row(i, writer);
    items.push_back(std::move(element));
  }
  // An indent of -1 puts everything on one line. Text that is not valid UTF-8 makes dump throw.
  return doc.dump(pretty ? 2 : -1);
}

}  // namespace ak::json
