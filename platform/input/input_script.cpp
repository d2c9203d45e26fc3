/*
 * Turns the text of an input script into events sorted by time. The loader reads a bounded number
 * of bytes and hands them to the parser, which cuts the text into lines, drops what follows a '#',
 * splits the rest into words and makes one event of each line that still has some. The first bad
 * line ends the parse with an error carrying its number, so a caller gets the whole list or none
 * of it.
 */
#include "platform/input/input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace ak {

namespace {

// The words are views into the caller's text and must not outlive it; ParseLine copies what an
// event keeps. A carriage return counts as a blank, so a file with CRLF line ends parses the same.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Blanks at the end of a line leave start equal to i, and no empty word is added for them.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<double> Number(std::string_view word) {
  double v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // from_chars stops at the first character it cannot use, so the end is checked too: "1.5s" gives
  // 1.5 but is refused for the "s". It also accepts "inf" and "nan", which isfinite turns away.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// One line's event, or what is wrong with it.
Result<ScriptedInput> ParseLine(const std::vector<std::string_view>& w) {
  using Kind = ScriptedInput::Kind;
  ScriptedInput e;
  auto time = Number(w[0]);
  if (!time || *time < 0)
    return Error{"bad time \"" + std::string(w[0]) + "\" (game seconds, 0 or more)", ErrorKind::kDamaged};
  e.time = *time;
  if (w.size() < 2) return Error{"an event is missing after the time", ErrorKind::kDamaged};
  std::string_view verb = w[1];
  auto expect = [&](size_t args) -> Result<void> {
    // The time and the verb are the first two words: "1.5 axis Horizontal 0.5" has four words and
    // so two arguments. Each branch checks this before it reads w[2] or w[3], which would
    // otherwise lie past the end of a short line.
    if (w.size() != args + 2) {
      return Error{std::string(verb) + " takes " + std::to_string(args) + " argument" +
                       (args == 1 ? "" : "s") + ", got " + std::to_string(w.size() - 2),
                   ErrorKind::kDamaged};
    }
    return {};
  };
  if (verb == "key-down" || verb == "key-up") {
    AK_TRY_VOID(expect(1));
    auto key = KeyFromName(w[2]);
    if (!key) return Error{"unknown key \"" + std::string(w[2]) + "\"", ErrorKind::kDamaged};
    e.kind = verb == "key-down" ? Kind::kKeyDown : Kind::kKeyUp;
    e.key = *key;
  } else if (verb == "axis") {
    AK_TRY_VOID(expect(2));
    if (w[2] != "Horizontal" && w[2] != "Vertical")
      return Error{"unknown axis \"" + std::string(w[2]) + "\"", ErrorKind::kDamaged};
    auto v = Number(w[3]);
    if (!v || *v < -1 || *v > 1)
      return Error{"axis value \"" + std::string(w[3]) + "\" is not in -1..1", ErrorKind::kDamaged};
    e.kind = Kind::kAxis;
    e.name = std::string(w[2]);
    e.value = static_cast<float>(*v);
  } else if (verb == "pointer-down" || verb == "pointer-move" || verb == "pointer-up") {
    AK_TRY_VOID(expect(2));
    auto x = Number(w[2]);
    auto y = Number(w[3]);
    // Far off the screen is allowed, but not past what a float holds.
    constexpr double kFar = 1e6;
    if (!x || !y || std::abs(*x) > kFar || std::abs(*y) > kFar)
      return Error{"bad pointer position \"" + std::string(w[2]) + " " + std::string(w[3]) + "\"",
                   ErrorKind::kDamaged};
    e.kind = verb == "pointer-down"   ? Kind::kPointerDown
             : verb == "pointer-move" ? Kind::kPointerMove
                                      : Kind::kPointerUp;
    e.position = {static_cast<float>(*x), static_cast<float>(*y)};
  } else if (verb == "click") {
    AK_TRY_VOID(expect(1));
    e.kind = Kind::kClick;
    e.name = std::string(w[2]);
  } else {
    return Error{"unknown event \"" + std::string(verb) + "\"", ErrorKind::kDamaged};
  }
  return e;
}

}  // namespace

Result<std::vector<ScriptedInput>> ParseInputScript(std::string_view text) {
  if (text.size() > kMaxInputScriptBytes) return Error{"is over 16 MiB", ErrorKind::kLimit};
  std::vector<ScriptedInput> out;
  int lineNumber = 0;
  size_t pos = 0;
  // Stepping past the newline ends the loop: for "a\nb" (3 bytes) pos goes 0, 2, 4. A text ending
  // in a newline yields one last empty line, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // Measured before the comment is cut off, so a long comment counts towards the limit as well.
    if (line.size() > kMaxInputScriptLine) {
      return Error{"line " + std::to_string(lineNumber) + ": is " + std::to_string(line.size()) +
                       " bytes long, over the 4 KiB a line may have",
                   ErrorKind::kLimit};
    }
    // A '#' starts a comment anywhere in the line, even inside a word, so the name given to a
    // click can hold neither '#' nor blanks.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = Words(line);
    if (words.empty()) continue;
    auto event = ParseLine(words);
    if (!event) return event.error().Within("line " + std::to_string(lineNumber) + ": ");
    event->line = lineNumber;
    out.push_back(std::move(event.value()));
  }
  // Lines out of time order still apply at their time; equal times keep the file's order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return out;
}

Result<std::vector<ScriptedInput>> LoadInputScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"input script " + file.string() + ": cannot be read", ErrorKind::kIo};
  // Read no more than the limit and one byte: a device or a pipe may never end.
  std::string text(kMaxInputScriptBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the stream's eof and fail bits, which is the normal case
  // here; only bad() means a read error, and gcount() tells how much arrived.
  if (in.bad()) return Error{"input script " + file.string() + ": cannot be read", ErrorKind::kIo};
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxInputScriptBytes)
    return Error{"input script " + file.string() + ": is over 16 MiB", ErrorKind::kLimit};
  auto parsed = ParseInputScript(text);
  if (!parsed) return parsed.error().Within("input script " + file.string() + ", ");
  return parsed;
}

}  // namespace ak
