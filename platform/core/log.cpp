#include "platform/core/log.h"

#include <cstdio>

#include "platform/core/engine.h"

namespace ak {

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

void Log::Write(LogLevel level, std::string_view message) {
  LogLine line;
  if (stamp_) std::tie(line.frame, line.seconds) = stamp_();
  line.level = level;
  line.message = message;
  if (stderr_ || file_.is_open()) {
    std::string text = Format(line);
    text += '\n';
    if (stderr_) std::fputs(text.c_str(), stderr);
    if (file_.is_open()) file_ << text << std::flush;
  }
  if (capture_) lines_.push_back(std::move(line));
}

void LogInfo(std::string_view message) {
  if (Engine* e = Engine::CurrentOrNull()) {
    e->log().Info(message);
  } else {
    std::fprintf(stderr, "-\t-\tI\t%.*s\n", static_cast<int>(message.size()), message.data());
  }
}

void LogError(std::string_view message) {
  if (Engine* e = Engine::CurrentOrNull()) {
    e->log().Error(message);
  } else {
    std::fprintf(stderr, "-\t-\tE\t%.*s\n", static_cast<int>(message.size()), message.data());
  }
}

}  // namespace ak
