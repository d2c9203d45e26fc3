#include "platform/json/json_fault.h"

#include <simdjson.h>
#include <algorithm>
#include <optional>

namespace ak::json {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Line and column (1-based, columns in bytes) of a byte offset.
std::string Where(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string At(std::string_view text, size_t offset, const std::string& reason) {
  return "invalid JSON at " + Where(text, offset) + ": " + reason;
}

// Just after the last thing written: where an editor's cursor would go to finish the text.
std::string EndsEarly(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  return "the text ends early at " + Where(text, end);
}

std::string Shown(std::string_view text, size_t offset) {
  unsigned char c = static_cast<unsigned char>(text[offset]);
  if (c < 0x20 || c >= 0x7f) return "byte " + std::to_string(c);
  return std::string("'") + text[offset] + "'";
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (at(k) & 0xC0) == 0x80; };
  unsigned char c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && at(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && at(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && at(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// simdjson's first sweep over the bytes finds ill-formed UTF-8, raw control characters in
// strings and a string left open, but says not where: this finds the first of them.
std::optional<std::string> SweepFault(std::string_view text) {
  bool inString = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = Utf8Length(text, i);
      if (n == 0) return At(text, i, "ill-formed UTF-8");
      i += n;
      continue;
    }
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c < 0x20) {
        return At(text, i, "control character in a string");
      } else if (c == '\\' && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0x80) {
        if (static_cast<unsigned char>(text[i + 1]) < 0x20)
          return At(text, i + 1, "control character in a string");
        ++i;  // the escaped character can't end the string
      }
    } else if (c == '"') {
      inString = true;
    }
    ++i;
  }
  if (inString) return EndsEarly(text);
  return std::nullopt;
}

// Where the white space before `offset` begins: just after the last thing written before it.
size_t Before(std::string_view text, size_t offset) {
  while (offset > 0 && IsSpace(text[offset - 1])) --offset;
  return offset;
}

// What should stand at `offset` of a broken structure, from what stands before it and
// whether it is inside an object.
std::string Expected(std::string_view text, size_t offset, bool inObject) {
  size_t end = Before(text, offset);
  char prev = end > 0 ? text[end - 1] : 0;
  if (prev == ':' || prev == '[' || (prev == ',' && !inObject)) return "a value";
  if (prev == '{' || prev == ',') return "a key";
  if (inObject && prev == '"') {
    // A string just after '{' or ',' is a key, which wants its colon.
    size_t open = end - 1;
    while (open > 0) {
      --open;
      size_t slashes = 0;
      while (slashes < open && text[open - 1 - slashes] == '\\') ++slashes;
      if (text[open] == '"' && slashes % 2 == 0) break;
    }
    size_t before = Before(text, open);
    if (before > 0 && (text[before - 1] == '{' || text[before - 1] == ',')) return "':'";
  }
  return inObject ? "',' or '}'" : "',' or ']'";
}

// The message for `error` found at byte `offset` of `text`, or at its end when `offset` is
// past the last character written; `inObject` tells where a broken structure was.
std::string Message(std::string_view text, simdjson::error_code error, size_t offset, bool inObject) {
  size_t first = 0;
  while (first < text.size() && IsSpace(text[first])) ++first;
  if (first == text.size()) return "the file is empty";
  while (offset < text.size() && IsSpace(text[offset])) ++offset;
  if (offset >= text.size()) return EndsEarly(text);
  switch (error) {
    case simdjson::TRAILING_CONTENT:
      return At(text, offset, "text after the table, found " + Shown(text, offset));
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
      return At(text, offset, "invalid number");
    case simdjson::STRING_ERROR:
      return At(text, offset, "invalid escape in a string");
    case simdjson::DEPTH_ERROR:
      return At(text, offset, "nesting deeper than " + std::to_string(kMaxDepth));
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::INCORRECT_TYPE:  // a broken literal or number, which is no kind of value
      return At(text, offset, "expected a value, found " + Shown(text, offset));
    default:
      return At(text, offset,
                "expected " + Expected(text, offset, inObject) + ", found " + Shown(text, offset));
  }
}

// Reads every value, as simdjson's on-demand reader checks only what is read, and keeps
// where a value wrong in itself begins.
class Walker {
 public:
  Walker(od::document& doc, const char* base, size_t ownStart, std::string_view own)
      : doc_(doc), base_(base), ownStart_(ownStart), own_(own) {}

  // Reads `v`, at nesting `depth`, and all it holds.
  error_code Value(od::value& v, size_t depth) {
    od::json_type type;
    if (auto e = v.type().get(type)) return e;
    auto scalar = [&](error_code e) {
      if (e) fault_ = v.raw_json_token().data();
      return e;
    };
    switch (type) {
      case od::json_type::array: {
        if (depth > kMaxDepth) return scalar(simdjson::DEPTH_ERROR);
        od::array array;
        if (auto e = v.get_array().get(array)) return e;
        const bool outer = inObject_;
        inObject_ = false;
        for (auto element : array) {
          od::value item;
          if (auto e = std::move(element).get(item)) return e;
          if (auto e = Value(item, depth + 1)) return e;
          inObject_ = false;
        }
        inObject_ = outer;
        return simdjson::SUCCESS;
      }
      case od::json_type::object: {
        if (depth > kMaxDepth) return scalar(simdjson::DEPTH_ERROR);
        od::object object;
        const bool outer = inObject_;
        inObject_ = true;
        if (auto e = v.get_object().get(object)) return e;
        for (auto member : object) {
          od::field field;
          if (auto e = std::move(member).get(field)) return e;
          std::string_view key;
          if (auto e = Key(field, key)) return e;
          if (auto e = Value(field.value(), depth + 1)) return e;
          inObject_ = true;
        }
        inObject_ = outer;
        return simdjson::SUCCESS;
      }
      case od::json_type::number: {
        od::number n;
        return scalar(v.get_number().get(n));
      }
      case od::json_type::string: {
        std::string_view s;
        return scalar(v.get_string().get(s));
      }
      case od::json_type::boolean: {
        bool b;
        return scalar(v.get_bool().get(b));
      }
      case od::json_type::null: {
        bool isNull = false;
        if (auto e = v.is_null().get(isNull)) return scalar(e);
        return scalar(isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR);
      }
    }
    return simdjson::SUCCESS;
  }

  error_code Key(od::field& field, std::string_view& key) {
    const char* start = field.key().raw() - 1;  // the opening quote
    auto e = field.unescaped_key().get(key);
    if (e) fault_ = start;
    return e;
  }

  void Iterating() { iterating_ = true; }

  // The message for a fault found by simdjson: where the value in hand begins for a
  // value that is wrong in itself, where the reader stands for a wrong structure.
  std::string Fault(error_code e) {
    if (e == simdjson::UTF8_ERROR || e == simdjson::UNESCAPED_CHARS || e == simdjson::UNCLOSED_STRING) {
      if (auto fault = SweepFault(own_)) return *fault;
    }
    const char* at = fault_;
    // A document that never began iterating has no place to ask for.
    if (!at && (!iterating_ || doc_.current_location().get(at))) at = nullptr;
    return Message(own_, e, Offset(at), inObject_);
  }

  // A place in the text read as an offset in the caller's own text; null is its end.
  size_t Offset(const char* at) const {
    if (!at) return own_.size();
    size_t byte = static_cast<size_t>(at - base_);
    if (byte < ownStart_) return 0;
    return std::min(byte - ownStart_, own_.size());
  }

 private:
  od::document& doc_;
  const char* base_;
  size_t ownStart_;
  std::string_view own_;
  const char* fault_ = nullptr;  // where a value wrong in itself begins
  bool iterating_ = false;       // whether the document took the text at all
  bool inObject_ = false;        // whether the innermost structure being read is an object
};

}  // namespace

std::string DescribeFault(std::string_view text, Wrapping wrapping, size_t mark) {
  std::string_view own = text.substr(wrapping.prefix, text.size() - wrapping.prefix - wrapping.suffix);
  own.remove_prefix(mark);
  if (std::all_of(own.begin(), own.end(), IsSpace)) return "the file is empty";

  // The text is read inside a wrapper object, one made here if the caller had none, so
  // that whatever follows its one value shows as what it is.
  const bool wrapped = wrapping.prefix > 0 || wrapping.suffix > 0;
  std::string made;
  if (!wrapped) {
    made = "{\"\": " + std::string(text) + "}";
    wrapping = {5, 1};
    text = made;
  }
  simdjson::padded_string padded(text);
  std::fill_n(padded.data() + wrapping.prefix, mark, ' ');
  od::parser parser;
  od::document doc;
  Walker walker(doc, padded.data(), wrapping.prefix + mark, own);
  if (auto e = parser.iterate(padded).get(doc)) return walker.Fault(e);
  walker.Iterating();
  od::object object;
  if (auto e = doc.get_object().get(object)) return walker.Fault(e);
  for (auto member : object) {
    od::field field;
    if (auto e = std::move(member).get(field)) return walker.Fault(e);
    std::string_view name;
    if (auto e = walker.Key(field, name)) return walker.Fault(e);
    // A table stands one level below the object that holds it; an object text is that object.
    if (auto e = walker.Value(field.value(), wrapped ? 1 : 0)) return walker.Fault(e);
    // The wrapper's close must be next: before it stands text after the value, and
    // with it gone the value took it for its own.
    const char* next = nullptr;
    if (doc.current_location().get(next)) return walker.Fault(simdjson::INCOMPLETE_ARRAY_OR_OBJECT);
    if (walker.Offset(next) < own.size()) return walker.Fault(simdjson::TRAILING_CONTENT);
    break;
  }
  // Both passes check the same grammar; should they ever disagree, the text is still refused.
  return Message(own, simdjson::TAPE_ERROR, 0, false);
}

}  // namespace ak::json
