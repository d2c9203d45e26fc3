/*
 * Reads an SVG text once, front to back, and collects what is wrong with it. CheckSvg moves a
 * Cursor from tag to tag and keeps a stack of the elements still open. A fault in the tag
 * structure ends the scan at once, since nothing after it could be read reliably, while a bad
 * element name or value is recorded and the scan goes on. Line numbers come from LineAt, which
 * counts newlines up to the cursor.
 */
#include "tools/asset_check/svg_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace ak::tools {

namespace {

// A name outside this list is reported but still goes on the open stack, so its closing tag
// matches as usual.
constexpr std::array kElements{"svg",  "g",        "path",    "rect", "circle",         "ellipse",
                               "line", "polyline", "polygon", "defs", "linearGradient", "radialGradient",
                               "stop", "title",    "desc"};
// Checked by name on whatever element carries them; the whole value must pass IsNumber.
constexpr std::array kNumeric{"x",
                              "y",
                              "width",
                              "height",
                              "cx",
                              "cy",
                              "r",
                              "rx",
                              "ry",
                              "x1",
                              "y1",
                              "x2",
                              "y2",
                              "stroke-width",
                              "opacity",
                              "fill-opacity",
                              "stroke-opacity"};

constexpr std::array kGradientCoordinates{"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};

// Comparing a string_view with a const char* compares the characters, not the pointers.
template <size_t N>
bool In(const std::array<const char*, N>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The number must use up all that is left once the unit is gone: "12.5px" passes as 12.5, while
// "10em" stops at the "e" and fails. from_chars skips no leading space and takes no plus sign, so
// " 5" and "+5" fail too.
bool IsNumber(std::string_view v) {
  // A length may carry "px" or "%", as the loader accepts.
  if (v.ends_with("px")) v.remove_suffix(2);
  if (v.ends_with("%")) v.remove_suffix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size() && !v.empty();
}

// Tests the characters only, not the order of commands or how many numbers each one takes.
bool IsPathData(std::string_view d) {
  return std::all_of(d.begin(), d.end(), [](char c) {
    // The casts matter: isdigit and isspace are undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    return std::isdigit(static_cast<unsigned char>(c)) || std::isspace(static_cast<unsigned char>(c)) ||
           std::string_view("MmLlHhVvCcSsQqTtAaZz.,-+eE").find(c) != std::string_view::npos;
  });
}

// A read position in the text. `at` must never pass text.size(), because Starts calls substr,
// which throws beyond the end.
struct Cursor {
  std::string_view text;
  size_t at = 0;
  bool Done() const { return at >= text.size(); }
  // The '\0' at the end lets callers test for a delimiter without asking Done first; the test
  // simply fails.
  char Peek() const { return Done() ? '\0' : text[at]; }
  bool Starts(std::string_view s) const { return text.substr(at).starts_with(s); }
  void SkipSpace() {
    while (!Done() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  // Returns an empty view, without moving, when the next character cannot be part of a name. The
  // colon admits prefixed names such as xlink:href.
  std::string_view Name() {
    size_t start = at;
    while (!Done() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                       text[at] == ':' || text[at] == '_'))
      ++at;
    return text.substr(start, at - start);
  }
  int Line() const { return LineAt(text, at); }
};

}  // namespace

// In the early returns, `return fail(...), out` records the finding and then returns everything
// gathered so far.
std::vector<Finding> CheckSvg(std::string_view text) {
  std::vector<Finding> out;
  auto fail = [&](int line, std::string message) {
    out.push_back({std::string(), line, std::move(message)});
  };
  Cursor c{text};
  std::vector<std::pair<std::string, int>> open;  // element name, line
  bool sawRoot = false;
  while (true) {
    // Text between tags is allowed only as white space: the loader draws no text.
    size_t lt = text.find('<', c.at);
    std::string_view between =
        text.substr(c.at, lt == std::string_view::npos ? std::string_view::npos : lt - c.at);
    if (std::any_of(between.begin(), between.end(),
                    [](char ch) { return !std::isspace(static_cast<unsigned char>(ch)); })) {
      fail(c.Line(), "text outside a tag");
      return out;
    }
    // Leaves the loop only after the tail behind the last tag has passed the white space test.
    if (lt == std::string_view::npos) break;
    c.at = lt;
    const int line = c.Line();
    // Comments are skipped whole before any tag is read, so a "<" inside one does not count as a
    // tag.
    if (c.Starts("<!--")) {
      size_t end = text.find("-->", c.at);
      if (end == std::string_view::npos) return fail(line, "comment is never closed"), out;
      c.at = end + 3;
      continue;
    }
    if (c.Starts("<?")) {
      size_t end = text.find("?>", c.at);
      if (end == std::string_view::npos) return fail(line, "declaration is never closed"), out;
      c.at = end + 2;
      continue;
    }
    ++c.at;
    const bool closing = c.Peek() == '/';
    if (closing) ++c.at;
    const std::string name(c.Name());
    if (name.empty()) return fail(line, "a tag without an element name"), out;
    if (closing) {
      c.SkipSpace();
      if (c.Peek() != '>') return fail(line, "</" + name + " is not closed with >"), out;
      ++c.at;
      // Only the innermost open element may be closed: in <g><path></g> the stack ends with path,
      // so the finding reads "</g> closes <path>".
      if (open.empty() || open.back().first != name) {
        return fail(line,
                    "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back().first + ">")),
               out;
      }
      open.pop_back();
      continue;
    }
    // sawRoot is set only once the root's attributes are read, so this applies to the first
    // element. An empty stack after that means the root has ended, also when it closed itself with
    // "/>".
    if (!sawRoot && name != "svg")
      return fail(line, "the root element must be <svg>, not <" + name + ">"), out;
    if (sawRoot && open.empty()) return fail(line, "<" + name + "> after the root element ended"), out;
    if (!In(kElements, name)) fail(line, "<" + name + "> is not drawn by the SVG loader");
    bool hasWidth = false, hasHeight = false, hasViewBox = false, selfClosed = false;
    const bool gradient = name == "linearGradient" || name == "radialGradient";
    bool userSpace = false;
    // Held back until the tag ends, because gradientUnits may be written after the coordinates it
    // applies to.
    std::vector<std::pair<std::string, int>> bareCoordinates;  // "x2=\"1\"", line
    while (true) {
      c.SkipSpace();
      if (c.Done()) return fail(line, "<" + name + " is never closed"), out;
      if (c.Starts("/>")) {
        c.at += 2;
        selfClosed = true;
        break;
      }
      if (c.Peek() == '>') {
        ++c.at;
        break;
      }
      // Taken for each attribute, since a tag may run over several lines.
      const int attrLine = c.Line();
      const std::string attr(c.Name());
      if (attr.empty())
        return fail(attrLine, "unexpected '" + std::string(1, c.Peek()) + "' in <" + name + ">"), out;
      c.SkipSpace();
      if (c.Peek() != '=') return fail(attrLine, "attribute " + attr + " has no value"), out;
      ++c.at;
      c.SkipSpace();
      const char quote = c.Peek();
      if (quote != '"' && quote != '\'')
        return fail(attrLine, "the value of " + attr + " is not quoted"), out;
      // Searches for the same quote character that opened the value, so the other kind may appear
      // inside it.
      size_t end = text.find(quote, c.at + 1);
      if (end == std::string_view::npos)
        return fail(attrLine, "the value of " + attr + " is never closed"), out;
      std::string_view value = text.substr(c.at + 1, end - c.at - 1);
      c.at = end + 1;
      if (In(kNumeric, attr) && !IsNumber(value))
        fail(attrLine, attr + "=\"" + std::string(value) + "\" is not a number");
      if (attr == "d" && !IsPathData(value))
        fail(attrLine, "path data d=\"" + std::string(value.substr(0, 24)) + "\" is malformed");
      // In bounding-box units the loader takes a bare number as user units, not a fraction
      // of the box: x2="1" ends the gradient one pixel in. Percent means the same to both.
      if (gradient && In(kGradientCoordinates, attr) && !value.ends_with("%") && IsNumber(value) &&
          std::stod(std::string(value)) != 0) {
        // std::stod throws on text that is no number, so IsNumber has to be tested before it. Zero
        // is exempt because it means the same place in pixels and in fractions.
        bareCoordinates.emplace_back(attr + "=\"" + std::string(value) + "\"", attrLine);
      }
      userSpace |= attr == "gradientUnits" && value == "userSpaceOnUse";
      hasWidth |= attr == "width";
      hasHeight |= attr == "height";
      hasViewBox |= attr == "viewBox";
    }
    if (!userSpace) {
      for (const auto& [coordinate, at] : bareCoordinates)
        fail(at, "<" + name + "> " + coordinate +
                     " in bounding-box units is read as a pixel; give it in percent");
    }
    // An <svg> nested in the root needs no size of its own.
    if (name == "svg" && !sawRoot) {
      sawRoot = true;
      if (!hasWidth || !hasHeight || !hasViewBox) fail(line, "<svg> needs width, height and viewBox");
    }
    if (!selfClosed) open.emplace_back(name, line);
  }
  // Reached with an empty text, or one holding only comments and declarations.
  if (!sawRoot) fail(1, "no <svg> element");
  // Names the innermost unclosed element only: <svg><g> reports the <g>.
  if (!open.empty()) fail(open.back().second, "<" + open.back().first + "> is never closed");
  return out;
}

int LineAt(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

int LineOf(std::string_view text, std::string_view needle) {
  size_t at = needle.empty() ? std::string_view::npos : text.find(needle);
  return at == std::string_view::npos ? 1 : LineAt(text, at);
}

}  // namespace ak::tools
