// Which checker plays a replay: the one of the game version the replay names. A run plays
// the same only under the game that recorded it, so each accepted version keeps its own
// checker program, and a replay of any other version is left unchecked with the reason.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config.hpp"
#include "platform/core/result.h"

namespace ak::server {

// The version of the game this server was built with; its checker is installed beside it.
std::string current_game_version();

// The game version a replay file names. It is the first field of the compressed part, so
// only its first few hundred bytes are inflated: the server never links the game's reader.
// An error (fit for a log line) when the bytes are not a replay's.
Result<std::string> replay_game_version(std::string_view file);

// Version -> checker program. Unless the settings name it, the current version is played by
// `default_program` (the --checker setting, else the installed agekeeper-replay-check).
class CheckerVersions {
 public:
  CheckerVersions(const ReplayChecking& options, const std::string& default_program);
  // Null when no checker plays that version.
  const std::string* find(std::string_view version) const;
  const std::map<std::string, std::string, std::less<>>& programs() const { return programs_; }

 private:
  std::map<std::string, std::string, std::less<>> programs_;
};

// "VERSION=PROGRAM" as the command line gives it.
Result<std::pair<std::string, std::string>> parse_checker_for(std::string_view text);

}  // namespace ak::server
