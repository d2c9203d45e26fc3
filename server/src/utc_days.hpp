// UTC days counted from 1970-01-01, as the daily run and its boards name them, and their text
// YYYY-MM-DD.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/run_ticket.h"

namespace ak::server {

inline std::int64_t unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The day a daily ticket can name: from 1970-01-02 to 2149-06-06.
inline bool is_daily_day(std::int64_t day) {
  return day >= 1 && day <= 0xFFFF;
}

// The day the text names, when it is exactly YYYY-MM-DD and a date of the calendar.
inline std::optional<std::int64_t> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                         std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

inline std::string day_text(std::int64_t day) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Whole seconds from now until the day is over (0 once it is).
inline std::int64_t seconds_left_in(std::int64_t day, std::int64_t now_ms) {
  const std::int64_t end = (day + 1) * protocol::kDayMs;
  return end <= now_ms ? 0 : (end - now_ms + 999) / 1000;
}

}  // namespace ak::server
