// RunStart.php's fields, read and checked before anything is dealt.
#pragma once

#include <cstdint>
#include <string>

#include "config.hpp"
#include "form.hpp"
#include "platform/core/result.h"

namespace ak::server {

struct RunStartRequest {
  std::string user_id;
  std::string platform;  // "desktop" or "android"
  std::int64_t character = 0;
  bool daily = false;  // Daily=1: the day's run, on the day's seed
};

// A character is an index into the character table; no table is that long.
inline constexpr std::int64_t kMostCharacters = 1000;

// The fields after GameCode, each with the reason it is refused.
Result<RunStartRequest> read_run_start(const Form& form, const Limits& limits);

}  // namespace ak::server
