// What a run of agekeeper-replay-check says about the replay it was given: its verdict line
// when it could judge (docs/replay.md, "Checking on the server"), or why it could not.
#pragma once

#include <string_view>

#include "limited_process.hpp"
#include "replay_checker.hpp"

namespace ak::server {

// The checker's own exit codes beside "judged" (0).
inline constexpr int kCheckerFailed = 3;
inline constexpr int kCheckerOutOfMemory = 4;

// "played <ended> <wave> <score> <user> <ticket> <frames digest>\n", "unreadable <reason>\n",
// "mismatch <reason>\n" or "autoplayed <reason>\n", and nothing else.
ReplayCheck parse_verdict(std::string_view out);

// The whole run: a killed, crashed or over-limit checker makes the replay unreadable with the
// limit it passed; one that could not be started leaves it to be checked later.
ReplayCheck verdict_of(const ProcessRun& run, const ProcessLimits& limits);

}  // namespace ak::server
