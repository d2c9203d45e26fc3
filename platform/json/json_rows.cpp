/*
 * Parses the whole text with simdjson's DOM parser, finds the one array wanted and passes its
 * elements to a callback as flat members. A syntax error from the parser carries no place, so
 * DescribeFault reads the text again to word it; errors of shape, such as a missing key or a table
 * that is no array, are worded here. One parser and one member vector serve all rows of a call, so
 * a row's data must be copied by a callback that wants to keep it.
 */
#include "platform/json/json_rows.h"

#include <simdjson.h>
#include <cstring>
#include <vector>

#include "platform/json/json_fault.h"

namespace ak::json {

namespace {

namespace dom = simdjson::dom;

// Written in place: a row's members are filled where they stay, never copied.
[[gnu::always_inline]] inline void Fill(dom::element e, ScalarValue& v) {
  // The switch has settled the type, so value_unsafe may skip simdjson's own check. Fields that
  // don't belong to the kind are left alone, so `v` must come in fresh.
  switch (e.type()) {
    case dom::element_type::INT64:
      v.kind = ScalarValue::Kind::kNumber;
      v.isInteger = true;
      v.integer = e.get_int64().value_unsafe();
      // The double rounds above 2^53: 9007199254740993 becomes 9007199254740992 here, while
      // `integer` stays exact.
      v.number = static_cast<double>(v.integer);
      break;
    case dom::element_type::UINT64:
      v.kind = ScalarValue::Kind::kNumber;
      // simdjson gives this type only to numbers too big for int64_t, so isInteger stays false and
      // `number` alone holds the value.
      v.number = static_cast<double>(e.get_uint64().value_unsafe());
      break;
    case dom::element_type::DOUBLE:
      v.kind = ScalarValue::Kind::kNumber;
      v.number = e.get_double().value_unsafe();
      break;
    case dom::element_type::STRING:
      v.kind = ScalarValue::Kind::kString;
      v.text = e.get_string().value_unsafe();
      break;
    case dom::element_type::BOOL:
      v.kind = ScalarValue::Kind::kBool;
      break;
    case dom::element_type::NULL_VALUE:
      v.kind = ScalarValue::Kind::kNull;
      break;
    case dom::element_type::ARRAY:
      v.kind = ScalarValue::Kind::kArray;
      break;
    case dom::element_type::OBJECT:
      v.kind = ScalarValue::Kind::kObject;
      break;
  }
}

ScalarValue::Kind KindOf(dom::element e) {
  ScalarValue v;
  Fill(e, v);
  return v.kind;
}

}  // namespace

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

Result<void> ReadRows(std::string_view text, std::string_view key, Wrapping wrapping,
                      const std::function<void(size_t)>& expect, const RowFn& row) {
  // Checked first, as the subtraction below would wrap: a prefix of 5 and a suffix of 1 don't fit
  // in 4 bytes.
  if (wrapping.prefix + wrapping.suffix > text.size())
    return Error{"the wrapper is longer than the text", ErrorKind::kDamaged};
  std::string_view own = text.substr(wrapping.prefix, text.size() - wrapping.prefix - wrapping.suffix);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const size_t mark = own.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  auto fault = [&] { return Error{DescribeFault(text, wrapping, mark), ErrorKind::kDamaged}; };

  // The copy gives simdjson the padding it reads past the end; blanking the mark there
  // keeps every offset the same.
  simdjson::padded_string padded(text);
  std::memset(padded.data() + wrapping.prefix, ' ', mark);
  dom::parser parser;
  // The object that holds the table is one level more.
  if (parser.allocate(padded.size(), kMaxDepth + 1)) return Error{"out of memory for the table"};
  dom::element document;
  if (parser.parse(padded).get(document)) return fault();

  dom::object object;
  if (document.get_object().get(object)) {
    return Error{std::string("the text is ") + KindName(KindOf(document)) + ", not an object",
                 ErrorKind::kDamaged};
  }
  // Inside a wrapper the caller's text must be one value: anything more shows as members.
  const bool wrapped = wrapping.prefix > 0 || wrapping.suffix > 0;
  // With the wrapper {"t": ...}, the text 1, "x": 2 parses well but leaves two members.
  if (wrapped && object.size() != 1) return fault();
  dom::element rows;
  size_t seen = 0;
  for (dom::key_value_pair member : object) {
    if (member.key == key) {
      // The loop runs on after a match to catch this; otherwise the last table would silently win.
      if (++seen > 1) return Error{"the key \"" + std::string(key) + "\" appears twice", ErrorKind::kDamaged};
      rows = member.value;
    }
  }
  if (seen == 0) return Error{"no \"" + std::string(key) + "\" in the text", ErrorKind::kDamaged};

  dom::array array;
  if (rows.get_array().get(array)) {
    return Error{std::string("the table is ") + KindName(KindOf(rows)) + ", not an array of rows",
                 ErrorKind::kDamaged};
  }
  if (expect) expect(array.size());
  std::vector<Member> members;
  size_t index = 0;
  for (dom::element element : array) {
    // Clearing makes the resize below build new members. Without it a 1.5 after a 1 in the same
    // place would keep isInteger from the row before.
    members.clear();
    dom::object fields;
    ScalarValue::Kind kind = ScalarValue::Kind::kObject;
    if (element.get_object().get(fields)) {
      kind = KindOf(element);
    } else {
      members.resize(fields.size());
      Member* m = members.data();
      for (dom::key_value_pair field : fields) {
        m->key = field.key;
        // The resize made the head from an empty key, so it must be made again.
        m->head = KeyHead(field.key);
        Fill(field.value, m->value);
        ++m;
      }
    }
    AK_TRY_VOID(row(index++, kind, members));
  }
  return {};
}

}  // namespace ak::json
