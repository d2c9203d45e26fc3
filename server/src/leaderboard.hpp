// The public board: best score per player, rendered as a page for people and as JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"

namespace ak::server {

inline constexpr int kLeaderboardSize = 100;

std::string html_escape(std::string_view text);

// `user` is the name asked for with ?user= (empty when none); `mine` its rank if it has one.
// `verified_only`: the board of verified runs (?verified=1). `replays`: user -> RunId of the
// checked run a row links to.
std::string render_leaderboard_html(const std::vector<RankedScore>& top, std::string_view user,
                                    const std::optional<RankedScore>& mine, bool verified_only = false,
                                    const std::map<std::string, std::string>& replays = {});
std::string render_leaderboard_json(const std::vector<RankedScore>& top,
                                    const std::optional<RankedScore>& mine);

}  // namespace ak::server
