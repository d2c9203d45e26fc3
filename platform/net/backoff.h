#pragma once
// How long a client waits before it asks the server again after a failure: doubling from
// kFirstSeconds up to kLongestSeconds, and never less than the server's own Retry-After (up
// to kLongestRetryAfterSeconds, so a hostile answer cannot park the client for a day).
// A success starts the ladder again. Nothing here waits: the caller waits the answer of
// NextDelay on the wall clock (WaitWallSeconds), so a server sees the same waits from a
// headless run, however fast its game time goes.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/net/web_response.h"

namespace ak {

class Backoff {
 public:
  static constexpr double kFirstSeconds = 1;
  static constexpr double kLongestSeconds = 30;
  static constexpr double kLongestRetryAfterSeconds = 300;

  // The wait before the next attempt after this failure; each call without a Reset doubles.
  double NextDelay(const WebResponse& failed) {
    double delay =
        std::min(kLongestSeconds, kFirstSeconds * static_cast<double>(1u << std::min(failures_, 5u)));
    ++failures_;
    double asked = std::clamp(failed.retryAfterSeconds, 0.0, kLongestRetryAfterSeconds);
    return std::max(delay, asked);
  }
  void Reset() { failures_ = 0; }
  unsigned Failures() const { return failures_; }

 private:
  unsigned failures_ = 0;
};

// The seconds of a "Retry-After: 120" header line (any case, delta-seconds only); an
// HTTP date or anything unreadable is absent.
inline std::optional<double> RetryAfterHeader(std::string_view line) {
  constexpr std::string_view kName = "retry-after:";
  if (line.size() < kName.size()) return std::nullopt;
  for (size_t i = 0; i < kName.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return std::nullopt;
  }
  line.remove_prefix(kName.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  if (line.empty() || line.size() > 9) return std::nullopt;
  unsigned seconds = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return static_cast<double>(seconds);
}

}  // namespace ak
