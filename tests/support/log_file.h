#pragma once
// The game's --log-file as a test reads it: one line per entry,
// "<frame>\t<seconds>\t<I|E>\t<message>". A line that is not in that form is skipped.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ak::test {

struct LogLine {
  double seconds = 0;
  char level = 'I';
  std::string message;
  std::string text;  // the whole line as written
};

inline std::vector<LogLine> ReadLogFile(const std::filesystem::path& path) {
  std::vector<LogLine> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    const size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos || c != b + 2) continue;
    LogLine entry;
    try {
      entry.seconds = std::stod(line.substr(a + 1, b - a - 1));
    } catch (const std::exception&) {
      continue;
    }
    entry.level = line[b + 1];
    entry.message = line.substr(c + 1);
    entry.text = std::move(line);
    lines.push_back(std::move(entry));
  }
  return lines;
}

// The lines a stage run logged after its first frame `startFrame`, to its result, without the
// kept-score lines (a watched run keeps none): what a run and its playback must both log.
inline std::vector<std::string> StageLines(const std::filesystem::path& log, int64_t startFrame) {
  std::vector<std::string> out;
  for (const LogLine& l : ReadLogFile(log)) {
    if (std::stoll(l.text.substr(0, l.text.find('\t'))) <= startFrame) continue;
    if (l.message.starts_with("Kept score ")) continue;
    out.push_back(l.text);
    if (l.message.starts_with("Game Result: ")) break;
  }
  return out;
}

}  // namespace ak::test
