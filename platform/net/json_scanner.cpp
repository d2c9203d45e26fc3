/*
 * Reads a table in a single pass by recursive descent, without building a document. ScanRows
 * drives a Scanner whose cursor i_ is shared by the whole descent: Document looks for the key,
 * Rows feeds the array's elements to the sink, and Value picks the reader for each kind. A false
 * return unwinds all levels, for a syntax fault as well as for a sink that wants no more. Rows go
 * out before the text behind them is checked, so a sink may already hold rows when an error is
 * reported.
 */
#include "platform/net/json_scanner.h"

#include <charconv>
#include <span>

namespace ak::json {

namespace {

// Deep enough for any table, shallow enough that hostile text can't exhaust the stack.
constexpr int kMaxDepth = 128;

class Scanner {
 public:
  Scanner(std::string_view s, ScanError& e) : s_(s), error_(e) {}

  // Keeps the first reason only, so the caller's ScanError must come in with an empty one. The
  // offset is the cursor at the time of the call, which is why some callers move i_ back first.
  bool Fail(std::string reason) {
    if (error_.reason.empty()) {
      error_.offset = i_;
      error_.reason = std::move(reason);
    }
    return false;
  }

  void Ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return s_[i_]; }

  std::string Shown() const {
    if (AtEnd()) return "the end of the text";
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c < 0x20 || c >= 0x7f) return "byte " + std::to_string(c);
    return std::string("'") + s_[i_] + "'";
  }

  bool Expect(char c, const char* what) {
    Ws();
    if (AtEnd() || Peek() != c) return Fail(std::string("expected ") + what + ", found " + Shown());
    ++i_;
    return true;
  }

  // Top level: an object whose member `key` holds the rows.
  bool Document(std::string_view key, RowSink& sink, bool& found) {
    Ws();
    if (AtEnd() || Peek() != '{') return Fail("expected an object, found " + Shown());
    ++i_;
    Ws();
    if (!AtEnd() && Peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        std::string name;
        Ws();
        if (AtEnd() || Peek() != '"') return Fail("expected a key, found " + Shown());
        size_t keyAt = i_;
        if (!String(&name)) return false;
        if (!Expect(':', "':'")) return false;
        Ws();
        if (name == key) {
          if (found) {
            // The cursor is past the colon by now; going back makes the offset point at the
            // repeated key.
            i_ = keyAt;
            return Fail("the key \"" + name + "\" appears twice");
          }
          found = true;
          if (!Rows(sink)) return false;
        } else if (!Value(nullptr, nullptr, 1)) {
          return false;
        }
        Ws();
        if (!AtEnd() && Peek() == ',') {
          ++i_;
          continue;
        }
        if (!Expect('}', "',' or '}'")) return false;
        break;
      }
    }
    Ws();
    if (!AtEnd()) return Fail("text after the end, found " + Shown());
    return true;
  }

 private:
  bool Rows(RowSink& sink) {
    // Anything but an array is still read to its end first, so the sink hears of its kind only if
    // it is well formed. If the sink accepts that, the scan goes on with the next member.
    if (AtEnd() || Peek() != '[') {
      ScalarValue v;
      if (!Value(&v, nullptr, 1)) return false;
      if (!sink.NotAnArray(v.kind)) return Stop();
      return true;
    }
    ++i_;
    Ws();
    if (!AtEnd() && Peek() == ']') {
      ++i_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      Ws();
      // members_ never shrinks, so used_ marks how many slots belong to this element: after a row
      // of five members, a row of three leaves five slots and a span of three. An element that is
      // not an object leaves it at 0.
      used_ = 0;
      ScalarValue v;
      if (!Value(&v, &members_, 2)) return false;
      // The span shows slots that the next element may overwrite, so the sink must copy what it
      // wants to keep.
      if (!sink.Row(index, v.kind, std::span<const Member>(members_.data(), used_))) return Stop();
      Ws();
      if (!AtEnd() && Peek() == ',') {
        ++i_;
        continue;
      }
      return Expect(']', "',' or ']'");
    }
  }

  // The sink refused: end the scan without a syntax error.
  bool Stop() {
    stopped_ = true;
    return false;
  }

 public:
  bool stopped() const { return stopped_; }

 private:
  // Reads one value. `out` receives scalars; `members`, when given, an object's members.
  bool Value(ScalarValue* out, std::vector<Member>* members, int depth) {
    if (depth > kMaxDepth) return Fail("nesting deeper than " + std::to_string(kMaxDepth));
    Ws();
    if (AtEnd()) return Fail("expected a value, found the end of the text");
    char c = Peek();
    // Only the kind is renewed for each value. A reused slot may still hold the text or number of
    // an earlier row, so a reader has to look at kind before the other fields.
    auto kind = [&](ScalarValue::Kind k) {
      if (out) out->kind = k;
    };
    switch (c) {
      case '{':
        kind(ScalarValue::Kind::kObject);
        return Object(members, depth);
      case '[':
        kind(ScalarValue::Kind::kArray);
        return Array(depth);
      case '"':
        kind(ScalarValue::Kind::kString);
        return String(out ? &out->text : nullptr);
      case 't':
        kind(ScalarValue::Kind::kBool);
        return Literal("true");
      case 'f':
        kind(ScalarValue::Kind::kBool);
        return Literal("false");
      case 'n':
        kind(ScalarValue::Kind::kNull);
        return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          kind(ScalarValue::Kind::kNumber);
          return Number(out);
        }
        return Fail("expected a value, found " + Shown());
    }
  }

  bool Object(std::vector<Member>* members, int depth) {
    ++i_;
    Ws();
    if (!AtEnd() && Peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      Ws();
      if (AtEnd() || Peek() != '"') return Fail("expected a key, found " + Shown());
      // Only a row's own members are kept; deeper objects are checked and dropped. Slots
      // are reused from row to row so their strings keep their storage.
      Member* m = nullptr;
      if (members) {
        if (used_ == members->size()) members->emplace_back();
        m = &(*members)[used_++];
      }
      if (!String(m ? &m->key : nullptr)) return false;
      if (!Expect(':', "':'")) return false;
      // No members are passed down, so the vector can't grow and leave m dangling while the value
      // is read.
      if (!Value(m ? &m->value : nullptr, nullptr, depth + 1)) return false;
      Ws();
      if (!AtEnd() && Peek() == ',') {
        ++i_;
        continue;
      }
      return Expect('}', "',' or '}'");
    }
  }

  bool Array(int depth) {
    ++i_;
    Ws();
    if (!AtEnd() && Peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      if (!Value(nullptr, nullptr, depth + 1)) return false;
      Ws();
      if (!AtEnd() && Peek() == ',') {
        ++i_;
        continue;
      }
      return Expect(']', "',' or ']'");
    }
  }

  bool Literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off tru simply compares unequal. A longer word
    // such as truex passes here and fails in the caller, which finds x where a comma or closing
    // bracket should be.
    if (s_.substr(i_, word.size()) != word) return Fail("expected a value, found " + Shown());
    i_ += word.size();
    return true;
  }

  bool Number(ScalarValue* out) {
    size_t start = i_;
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (s_[i_] == '-') ++i_;
    // A leading zero stands alone: in 012 the number ends after the 0, and the caller then rejects
    // the 1.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return Fail("invalid number");
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      integral = false;
      if (!digits()) return Fail("invalid number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      integral = false;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return Fail("invalid number");
    }
    // A skipped number is checked for form but not for range: 1e999 passes here, yet fails below
    // when it is kept.
    if (!out) return true;
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    out->isInteger = false;
    if (integral) {
      // An integer too large for int64_t, such as 9223372036854775808, falls through to the double
      // conversion with isInteger false, and integer keeps whatever it held.
      auto [p, ec] = std::from_chars(b, e, out->integer);
      if (ec == std::errc() && p == e) {
        out->isInteger = true;
        out->number = static_cast<double>(out->integer);
        return true;
      }
    }
    auto [p, ec] = std::from_chars(b, e, out->number);
    if (ec == std::errc::result_out_of_range) return Fail("number out of range");
    if (ec != std::errc() || p != e) return Fail("invalid number");
    return true;
  }

  // Writes cp as UTF-8 in one to four bytes: 0x20AC gives E2 82 AC. Surrogates must be paired
  // before they come here, as String does.
  static void Append(std::string* out, uint32_t cp) {
    if (!out) return;
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return Fail("invalid \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        --i_;
        return Fail("invalid \\u escape");
      }
    }
    return true;
  }

  // Length of the well-formed UTF-8 sequence at i_, or 0.
  size_t Utf8Length() const {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    size_t left = s_.size() - i_;
    unsigned char c = at(0);
    // Testing k against left first keeps a sequence cut off by the end of the text from being read
    // beyond it.
    auto cont = [&](size_t k) { return k < left && (at(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && at(1) < 0xA0) return 0;   // overlong
      if (c == 0xED && at(1) >= 0xA0) return 0;  // surrogates
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      // F0 needs a second byte of at least 90 to reach U+10000, and F4 one below 90 to stay within
      // U+10FFFF.
      if (c == 0xF0 && at(1) < 0x90) return 0;
      if (c == 0xF4 && at(1) >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  // Expects the cursor on the opening quote. Each turn copies a plain run, then deals with what
  // ended it: the closing quote, a fault, a UTF-8 sequence or an escape. With out null the same
  // checks run and nothing is stored.
  bool String(std::string* out) {
    ++i_;  // the opening quote
    if (out) out->clear();
    for (;;) {
      size_t run = i_;
      // Plain ASCII runs are copied in one go.
      while (i_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      if (out) out->append(s_.data() + run, i_ - run);
      if (AtEnd()) return Fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Fail("control character in a string");
      if (c >= 0x80) {
        size_t n = Utf8Length();
        if (n == 0) return Fail("invalid string: ill-formed UTF-8");
        if (out) out->append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      ++i_;  // backslash
      if (AtEnd()) return Fail("unterminated string");
      char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          Append(out, static_cast<uint32_t>(e));
          break;
        case 'b':
          Append(out, '\b');
          break;
        case 'f':
          Append(out, '\f');
          break;
        case 'n':
          Append(out, '\n');
          break;
        case 'r':
          Append(out, '\r');
          break;
        case 't':
          Append(out, '\t');
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (s_.substr(i_, 2) != "\\u") return Fail("unpaired surrogate in \\u escape");
            i_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("unpaired surrogate in \\u escape");
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("unpaired surrogate in \\u escape");
          }
          Append(out, cp);
          break;
        }
        default:
          // Back onto the unknown letter, so that the offset names it.
          --i_;
          return Fail("invalid escape in a string");
      }
    }
  }

  std::string_view s_;
  ScanError& error_;
  size_t i_ = 0;
  std::vector<Member> members_;
  size_t used_ = 0;
  bool stopped_ = false;
};

}  // namespace

// True means no syntax fault was met, not that the whole text was read: a sink that stops the scan
// also gives true. A missing key gives true with found false.
bool ScanRows(std::string_view text, std::string_view key, RowSink& sink, bool& found, ScanError& error) {
  found = false;
  Scanner scanner(text, error);
  bool ok = scanner.Document(key, sink, found);
  return ok || scanner.stopped();
}

}  // namespace ak::json
