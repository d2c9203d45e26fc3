/*
 * Turns messages into stamped, tab-separated lines for stderr, a file and an in-memory capture.
 * Write clips and stamps a message, then Emit folds long runs of one line before Output writes.
 * The capture bypasses that folding, so it holds each repeat. LogInfo and LogError use the current
 * engine's log, or plain stderr when there is none.
 */
#include "platform/core/log.h"

#include <cstdio>

#include "platform/core/engine.h"

namespace ak {

Log::~Log() {
  // file_ is still open in the destructor's body, so a pending summary can reach it.
  FlushRepeats();
}

bool Log::OpenFile(const std::string& path) {
  file_.open(path, std::ios::out | std::ios::trunc);
  return file_.is_open();
}

std::string Log::Format(const LogLine& line) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%lld\t%.3f\t%c\t", static_cast<long long>(line.frame), line.seconds,
                static_cast<char>(line.level));
  return stamp + line.message;
}

std::string Log::Clip(std::string_view message) {
  if (message.size() <= kMaxMessage) return std::string(message);
  // With a three-byte character starting at byte 4095, byte 4096 is a continuation, so keep drops
  // to 4095 and the character is left out whole.
  size_t keep = kMaxMessage;
  // Not inside a UTF-8 sequence: step back over continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
  return std::string(message.substr(0, keep)) + " [cut: " + std::to_string(message.size()) + " bytes in all]";
}

void Log::Write(LogLevel level, std::string_view message) {
  LogLine line;
  if (stamp_) std::tie(line.frame, line.seconds) = stamp_();
  line.level = level;
  line.message = Clip(message);
  Emit(line);
  if (capture_) lines_.push_back(std::move(line));
}

void Log::Emit(const LogLine& line) {
  if (!stderr_ && !file_.is_open()) return;
  if (hasLast_ && line.level == last_.level && line.message == last_.message) {
    // Copies 1 to 100 are written; from the 101st on they are only counted, and last_ takes their
    // stamp so the summary shows the latest time.
    if (++run_ > kMaxRepeats) {
      ++suppressed_;
      last_.frame = line.frame;
      last_.seconds = line.seconds;
      return;
    }
  } else {
    FlushRepeats();
    last_ = line;
    hasLast_ = true;
    run_ = 1;
  }
  Output(line);
}

void Log::FlushRepeats() {
  if (suppressed_ == 0) return;
  LogLine summary = last_;
  summary.message = "The line above was repeated " + std::to_string(suppressed_) + " more times";
  suppressed_ = 0;
  Output(summary);
}

void Log::Output(const LogLine& line) {
  std::string text = Format(line);
  // One event, one line: a newline inside a message (a name from a table) must not start
  // a line of its own.
  for (size_t i = text.size() - line.message.size(); i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
  }
  text += '\n';
  if (stderr_) std::fwrite(text.data(), 1, text.size(), stderr);
  if (file_.is_open()) file_ << text << std::flush;
}

void LogInfo(std::string_view message) {
  if (Engine* e = Engine::CurrentOrNull()) {
    e->log().Info(message);
  } else {
    // No engine means no frame or time, hence the dashes; the length limit still holds.
    std::string text = Log::Clip(message);
    std::fprintf(stderr, "-\t-\tI\t%s\n", text.c_str());
  }
}

void LogError(std::string_view message) {
  if (Engine* e = Engine::CurrentOrNull()) {
    e->log().Error(message);
  } else {
    std::string text = Log::Clip(message);
    std::fprintf(stderr, "-\t-\tE\t%s\n", text.c_str());
  }
}

}  // namespace ak
