#include "platform/net/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ak::json {

namespace {

using nlohmann::json;

const char* KindName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

class RowReader final : public FieldVisitor {
 public:
  RowReader(const json& row, size_t index) : row_(row), index_(index) {}

  void Field(std::string_view key, std::string& value) override {
    if (const json* v = Lookup(key)) {
      if (v->is_string()) {
        value = v->get_ref<const std::string&>();
      } else {
        Fail(key, v, "a string");
      }
    }
  }

  void Field(std::string_view key, int32_t& value) override {
    const json* v = Lookup(key);
    if (!v) return;
    if (v->is_number_integer()) {
      auto n = v->is_number_unsigned() ? static_cast<long double>(v->get<uint64_t>())
                                       : static_cast<long double>(v->get<int64_t>());
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
        Fail(key, "is out of range for a 32-bit whole number");
      } else {
        value = static_cast<int32_t>(n);
      }
    } else if (v->is_number_float()) {
      double d = v->get<double>();
      if (std::trunc(d) != d || d < std::numeric_limits<int32_t>::min() ||
          d > std::numeric_limits<int32_t>::max()) {
        Fail(key, "is not a 32-bit whole number");
      } else {
        value = static_cast<int32_t>(d);
      }
    } else {
      Fail(key, v, "a whole number");
    }
  }

  void Field(std::string_view key, float& value) override {
    const json* v = Lookup(key);
    if (!v) return;
    if (!v->is_number()) return Fail(key, v, "a number");
    double d = v->get<double>();
    if (!std::isfinite(static_cast<float>(d))) return Fail(key, "is out of range for a float");
    value = static_cast<float>(d);
  }

  const std::string& error() const { return error_; }

 private:
  const json* Lookup(std::string_view key) {
    if (!error_.empty()) return nullptr;
    auto it = row_.find(key);
    if (it == row_.end()) {
      error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" is missing";
      return nullptr;
    }
    return &*it;
  }
  void Fail(std::string_view key, const json* v, const char* expected) {
    Fail(key, std::string("is ") + KindName(*v) + ", expected " + expected);
  }
  void Fail(std::string_view key, const std::string& problem) {
    error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" " + problem;
  }

  const json& row_;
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

}  // namespace

Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(FieldVisitor&)>& row, size_t prefixLength) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    std::string reason = e.what();
    if (auto at = reason.find(": "); at != std::string::npos && reason.find("column") < at) {
      reason = reason.substr(at + 2);
    } else if (auto colon = reason.rfind("]"); colon != std::string::npos) {
      reason = reason.substr(colon + 2);
    }
    // The reader's echo of the last bytes may show text the caller wrapped around theirs.
    if (auto echo = reason.find("; last read: '"); echo != std::string::npos) {
      auto end = reason.find("'", echo + 14);
      reason.erase(echo, end == std::string::npos ? std::string::npos : end + 1 - echo);
    }
    size_t byte = e.byte > 0 ? e.byte - 1 : 0;
    return Error{"invalid JSON at " + Where(text, byte, prefixLength) + ": " + reason};
  }
  if (!doc.is_object()) return Error{"the text is not a JSON object"};
  auto items = doc.find(key);
  if (items == doc.end()) return Error{"no \"" + std::string(key) + "\" in the text"};
  if (!items->is_array())
    return Error{"the table is " + std::string(KindName(*items)) + ", not an array of rows"};
  size_t index = 0;
  for (const json& element : *items) {
    if (!element.is_object()) {
      return Error{"row " + std::to_string(index) + " is " + KindName(element) + ", not an object"};
    }
    RowReader reader(element, index);
    row(reader);
    if (!reader.error().empty()) return Error{reader.error()};
    ++index;
  }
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
