#pragma once
// The debug log: one line per event, to stderr, optionally to a file, and to an in-memory
// capture that tests read.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ak {

enum class LogLevel : char { kInfo = 'I', kError = 'E' };

struct LogLine {
  int64_t frame = 0;
  double seconds = 0;
  LogLevel level = LogLevel::kInfo;
  std::string message;
};

class Log {
 public:
  // A longer message is cut here, with a note of its length.
  static constexpr size_t kMaxMessage = 4096;
  // Past this many copies of one line in a row, stderr and the file get one summary line.
  static constexpr int kMaxRepeats = 100;

  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

  // Where the frame number and game time of a line come from.
  using Stamp = std::function<std::pair<int64_t, double>()>;

  void SetStamp(Stamp stamp) { stamp_ = std::move(stamp); }
  void SetStderr(bool on) { stderr_ = on; }
  bool OpenFile(const std::string& path);
  void SetCapture(bool on) { capture_ = on; }

  void Info(std::string_view message) { Write(LogLevel::kInfo, message); }
  void Error(std::string_view message) { Write(LogLevel::kError, message); }
  void Write(LogLevel level, std::string_view message);

  const std::vector<LogLine>& Lines() const { return lines_; }
  void ClearLines() { lines_.clear(); }

  static std::string Format(const LogLine& line);
  // The message as it is kept: at most kMaxMessage bytes of it and a note of its length.
  static std::string Clip(std::string_view message);

 private:
  void Emit(const LogLine& line);
  void Output(const LogLine& line);
  void FlushRepeats();

  Stamp stamp_;
  bool stderr_ = true;
  bool capture_ = false;
  std::ofstream file_;
  std::vector<LogLine> lines_;
  LogLine last_;  // the line a run of repeats is of
  bool hasLast_ = false;
  int64_t run_ = 0;         // copies of last_ in a row
  int64_t suppressed_ = 0;  // of them, not written
};

// The log of the running engine; before an engine exists, lines go to stderr.
void LogInfo(std::string_view message);
void LogError(std::string_view message);

}  // namespace ak
