#pragma once
// Judging one uploaded replay for the game server: read it against the server's own tables,
// play it headless with the game's stage code, and say in one line what came out. The server
// runs this as a process of its own (agekeeper-replay-check) so a hostile replay meets the
// process's limits, never the server. The line is the contract with the server's pool
// (docs/replay.md, "Checking on the server").
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/sha256.h"
#include "replay/replay_format.h"

namespace ak {

// Exit codes of agekeeper-replay-check. Judged: a verdict line is on stdout, whatever it says.
inline constexpr int kCheckJudged = 0;
inline constexpr int kCheckBadCommandLine = 2;
inline constexpr int kCheckFailed = 3;       // its own fault: the tables, stdin; why on stderr
inline constexpr int kCheckOutOfMemory = 4;  // an allocation failed under the memory limit

// Char, Weapon, Enemy and Stage .json from the folder, read as the game reads its tables.
Result<replay::Tables> ReadCheckerTables(const std::filesystem::path& dir);

// The verdict on a replay file's bytes, without the newline:
//   played <ended 0|1> <wave> <score> <user id percent-encoded, "-" when empty>
//   unreadable <reason on one line>
std::string JudgeReplay(std::string_view file, const Sha256Digest& tables);

// Every byte but letters, digits, '.', '_' and '~' as %XX, so the field holds no space.
std::string PercentEncode(std::string_view text);

}  // namespace ak
