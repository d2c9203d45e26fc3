#include "platform/net/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/net/json_scanner.h"

namespace ak::json {

namespace {

const char* KindName(ScalarValue::Kind k) {
  switch (k) {
    case ScalarValue::Kind::kNull:
      return "null";
    case ScalarValue::Kind::kBool:
      return "a boolean";
    case ScalarValue::Kind::kString:
      return "a string";
    case ScalarValue::Kind::kArray:
      return "an array";
    case ScalarValue::Kind::kObject:
      return "an object";
    case ScalarValue::Kind::kNumber:
      break;
  }
  return "a number";
}

class RowReader final : public FieldVisitor {
 public:
  RowReader(std::span<const Member> row, size_t index) : row_(row), index_(index) {}

  void Field(std::string_view key, std::string& value) override {
    if (const ScalarValue* v = Lookup(key)) {
      if (v->kind == ScalarValue::Kind::kString) {
        value = v->text;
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
    // Rows are short: a walk from the end finds the last of repeated keys, which holds.
    const ScalarValue* found = nullptr;
    for (size_t k = row_.size(); k-- > 0;) {
      if (row_[k].key == key) {
        found = &row_[k].value;
        break;
      }
    }
    if (!found) error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" is missing";
    return found;
  }
  void Fail(std::string_view key, const ScalarValue* v, const char* expected) {
    Fail(key, std::string("is ") + KindName(v->kind) + ", expected " + expected);
  }
  void Fail(std::string_view key, const std::string& problem) {
    error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" " + problem;
  }

  std::span<const Member> row_;
  size_t index_;
  std::string error_;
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
    double d = value;
    if (ec == std::errc()) std::from_chars(buf, end, d);
    out_[std::string(key)] = d;
  }

 private:
  nlohmann::ordered_json& out_;
};

// Line and column (1-based) of a byte offset, counted after the first `skip` bytes.
std::string Where(std::string_view text, size_t byte, size_t skip) {
  byte = std::min(byte, text.size());
  size_t line = 1, column = 1;
  for (size_t i = skip; i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

class RowFiller final : public RowSink {
 public:
  explicit RowFiller(const std::function<void(FieldVisitor&)>& row) : row_(row) {}
  bool NotAnArray(ScalarValue::Kind kind) override {
    error = std::string("the table is ") + KindName(kind) + ", not an array of rows";
    return false;
  }
  bool Row(size_t index, ScalarValue::Kind kind, std::span<const Member> members) override {
    if (kind != ScalarValue::Kind::kObject) {
      error = "row " + std::to_string(index) + " is " + KindName(kind) + ", not an object";
      return false;
    }
    RowReader reader(members, index);
    row_(reader);
    error = reader.error();
    return error.empty();
  }
  std::string error;

 private:
  const std::function<void(FieldVisitor&)>& row_;
};

}  // namespace

Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(FieldVisitor&)>& row, size_t prefixLength) {
  RowFiller filler(row);
  bool found = false;
  ScanError scan;
  if (!ScanRows(text, key, filler, found, scan)) {
    return Error{"invalid JSON at " + Where(text, scan.offset, prefixLength) + ": " + scan.reason};
  }
  if (!filler.error.empty()) return Error{filler.error};
  if (!found) return Error{"no \"" + std::string(key) + "\" in the text"};
  return {};
}

std::string WriteObjectArray(std::string_view key, size_t count,
                             const std::function<void(size_t, FieldVisitor&)>& row, bool pretty) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  nlohmann::ordered_json& items = doc[std::string(key)] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < count; ++i) {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    RowWriter writer(element);
    row(i, writer);
    items.push_back(std::move(element));
  }
  return doc.dump(pretty ? 2 : -1);
}

}  // namespace ak::json
