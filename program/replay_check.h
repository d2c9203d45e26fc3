#pragma once
// Judging one uploaded replay for the game server: read it against the server's own tables,
// play it headless with the game's stage code, and say in one line what came out. The server
// runs this as a process of its own (agekeeper-replay-check) so a hostile replay meets the
// process's limits, never the server. The line is the contract with the server's pool
// (docs/replay.md, "Checking on the server").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "autoplay/player_watch.h"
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
//          <run ticket, "-" when none> <SHA-256 of the input frames, hex>
//   unreadable <reason on one line>
//   mismatch <reason>    what the file claims is not what the game does
//   autoplayed <reason>  the built-in player played it: the file says so, or its inputs are
//                        the player's decisions (autoplay/player_watch.h)
std::string JudgeReplay(std::string_view file, const Sha256Digest& tables);

// Whether the header's claims can be those of the game's own run; if not, why (a seed that is
// not the ticket's, a clock constant not the game's), as an invalid error.
Result<void> CheckClaims(const replay::Header& header);

// Why a run whose inputs follow the built-in player's decisions is the player's, on one line.
std::string BuiltInReason(const autoplay::Likeness& likeness);

// Every byte but letters, digits, '.', '_' and '~' as %XX, so the field holds no space.
std::string PercentEncode(std::string_view text);

}  // namespace ak
