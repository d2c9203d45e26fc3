/*
 * Reads a JSON array of objects into records and writes records back out, with the same visitor
 * interface on both sides. For reading, each element's members go to a shared RowReader, the
 * caller's callback asks it for fields, and an error it holds afterwards becomes the result. For
 * writing, the callback fills one ordered object per row, and the finished document is dumped to
 * text.
 */
#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/number_text.h"
#include "platform/json/json_row_reader.h"
#include "platform/json/json_rows.h"

namespace ak::json {

const ScalarValue* RowReader::Search(std::string_view key, size_t asked) {
  // Rows are short: a walk from the end finds the last of repeated keys, which holds.
  const KeyHead head(key);
  // The test comes before the decrement, so the unsigned k never indexes past either end, and an
  // empty row skips the loop.
  for (size_t k = row_.size(); k-- > 0;) {
    if (row_[k].head == head && (head.Whole() || row_[k].key == key)) {
      if (asked == slots_.size()) slots_.push_back({key, k});
      return &row_[k].value;
    }
  }
  error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" is missing";
  return nullptr;
}

void RowReader::Fail(std::string_view key, const ScalarValue* v, const char* expected) {
  Fail(key, std::string("is ") + KindName(v->kind) + ", expected " + expected);
}

void RowReader::Fail(std::string_view key, const std::string& problem) {
  error_ = "row " + std::to_string(index_) + ": key \"" + std::string(key) + "\" " + problem;
}

namespace {

class RowWriter final : public FieldVisitor {
 public:
  explicit RowWriter(nlohmann::ordered_json& out) : out_(out) {}
  void Field(std::string_view key, std::string& value) override { out_[std::string(key)] = value; }
  void Field(std::string_view key, int32_t& value) override { out_[std::string(key)] = value; }
  void Field(std::string_view key, float& value) override {
    // Through the float's own text, so 0.1f is written as 0.1, not 0.10000000149.
    const std::string text = NumberText(value);
    // Starts as the plain widened value, which from_chars leaves untouched if it cannot parse the
    // text.
    double d = value;
    std::from_chars(text.data(), text.data() + text.size(), d);
    out_[std::string(key)] = d;
  }

 private:
  nlohmann::ordered_json& out_;
};

}  // namespace

Result<void> ReadObjectArray(std::string_view text, std::string_view key,
                             const std::function<void(RowReader&)>& row, Wrapping wrapping,
                             const std::function<void(size_t)>& expect) {
  RowReader reader;
  return ReadRows(text, key, wrapping, expect,
                  [&](size_t index, ScalarValue::Kind kind, std::span<const Member> members) -> Result<void> {
                    if (kind != ScalarValue::Kind::kObject) {
                      std::string why =
                          "row " + std::to_string(index) + " is " + KindName(kind) + ", not an object";
                      return Error{std::move(why), ErrorKind::kDamaged};
                    }
                    // One reader serves the whole array, so it must be pointed at this row before
                    // the callback asks for a field.
                    reader.Start(members, index);
                    row(reader);
                    // The callback returns nothing, so the reader's error is the only sign that a
                    // field was missing or of the wrong type.
                    if (!reader.error().empty()) return Error{reader.error(), ErrorKind::kDamaged};
                    return {};
                  });
}

std::string WriteObjectArray(std::string_view key, size_t count,
                             const std::function<void(size_t, FieldVisitor&)>& row, bool pretty) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  // This reference points into doc, and ordered_json keeps its members in a vector: adding another
  // key to doc while items is in use could leave it dangling.
  nlohmann::ordered_json& items = doc[std::string(key)] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < count; ++i) {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    RowWriter writer(element);
    row(i, writer);
    items.push_back(std::move(element));
  }
  // An indent of -1 puts everything on one line. dump throws if a string is not valid UTF-8.
  return doc.dump(pretty ? 2 : -1);
}

}  // namespace ak::json
