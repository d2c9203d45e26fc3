// The public board: best score per player, rendered as a page for people and as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace ak::server {

inline constexpr int kLeaderboardSize = 100;

std::string html_escape(std::string_view text);

// The board of one day's daily run.
struct DayView {
  std::int64_t day = 0;    // UTC days from 1970-01-01
  std::int64_t today = 0;  // the server's today, the last day the picker offers
  std::int64_t players = 0;
  std::int64_t seconds_left = 0;  // in that day; 0 once it is over
};

// `user` is the name asked for with ?user= (empty when none); `mine` its rank if it has one.
// `verified_only`: the board of verified runs (?verified=1).
// `day`: the board of that day's daily run (verified_only then means nothing more).
// `replays`: user -> RunId of the checked run a row links to.
std::string render_leaderboard_html(const std::vector<RankedScore>& top, std::string_view user,
                                    const std::optional<RankedScore>& mine, bool verified_only = false,
                                    const std::optional<DayView>& day = std::nullopt,
                                    const std::map<std::string, std::string>& replays = {});
// A day board's adds "day" (YYYY-MM-DD), "players" and "seconds_left".
std::string render_leaderboard_json(const std::vector<RankedScore>& top,
                                    const std::optional<RankedScore>& mine,
                                    const std::optional<DayView>& day = std::nullopt);

}  // namespace ak::server
