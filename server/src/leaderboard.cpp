#include "leaderboard.hpp"

#include <cctype>
#include <nlohmann/json.hpp>

namespace ak::server {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// Inline style only: the page sends a policy that forbids scripts and outside resources.
constexpr const char* kHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Age Keeper leaderboard</title>
<style>
body { font-family: sans-serif; margin: 0; padding: 1rem; background: #1d1a16; color: #f3ead8; }
h1 { font-size: 1.6rem; margin: 0 0 1rem; }
table { width: 100%; max-width: 40rem; border-collapse: collapse; font-size: 1.05rem; }
th, td { padding: 0.5rem 0.4rem; text-align: left; border-bottom: 1px solid #4a4134; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.name { overflow-wrap: anywhere; }
tr.me { background: #5b4a1f; font-weight: bold; }
p.mine { font-size: 1.1rem; background: #2c2720; padding: 0.6rem; border-radius: 0.4rem; max-width: 39rem; }
span.checked { color: #8fd17a; font-weight: bold; margin-left: 0.3rem; }
p.legend, p.views { font-size: 0.95rem; color: #c9bda6; max-width: 40rem; }
p.views a { color: #f3c969; }
</style>
</head>
<body>
<h1>Age Keeper leaderboard</h1>
)html";

// The server played the run's replay and got the same score.
constexpr const char* kCheckedMark =
    "<span class=\"checked\" title=\"checked: the server played this run again and got this score\">"
    "&#10003;</span>";

}  // namespace

std::string render_leaderboard_html(const std::vector<RankedScore>& top, std::string_view user,
                                    const std::optional<RankedScore>& mine, bool verified_only,
                                    const std::map<std::string, std::string>& replays) {
  std::string page = kHead;
  // Links keep the player asked for; ids are form-encoded in them, then escaped as HTML.
  std::string user_query;
  for (unsigned char c : user) {
    static const char* const kHex = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      user_query.push_back(static_cast<char>(c));
    } else {
      user_query += '%';
      user_query += kHex[c >> 4];
      user_query += kHex[c & 15];
    }
  }
  std::string all = user.empty() ? "leaderboard" : "leaderboard?user=" + user_query;
  std::string checked = "leaderboard?verified=1" + (user.empty() ? "" : "&user=" + user_query);
  page += "<p class=\"views\" id=\"views\">";
  page += verified_only
              ? "<a href=\"" + html_escape(all) + "\">All scores</a> &middot; <b>Checked runs only</b>"
              : "<b>All scores</b> &middot; <a href=\"" + html_escape(checked) + "\">Checked runs only</a>";
  page += "</p>\n";
  if (!user.empty()) {
    page += "<p class=\"mine\" id=\"mine\">";
    if (mine)
      page += html_escape(user) + ": rank <span id=\"mine-rank\">" + std::to_string(mine->rank) +
              "</span> with " + std::to_string(mine->score) + (verified_only ? " among checked runs" : "");
    else
      page +=
          html_escape(user) + (verified_only ? " has no checked run yet" : " has no score on the board yet");
    page += "</p>\n";
  }
  if (top.empty()) {
    page +=
        verified_only ? "<p id=\"empty\">No checked runs yet.</p>\n" : "<p id=\"empty\">No scores yet.</p>\n";
  } else {
    page +=
        "<table id=\"board\">\n<thead><tr><th class=\"num\">Rank</th><th>Player</th>"
        "<th class=\"num\">Score</th><th>Replay</th></tr></thead>\n<tbody>\n";
    for (const auto& row : top) {
      bool me = !user.empty() && row.id == user;
      page += me ? "<tr class=\"me\">" : "<tr>";
      page += "<td class=\"num\">" + std::to_string(row.rank) + "</td><td class=\"name\">" +
              html_escape(row.id) + "</td><td class=\"num\">" + std::to_string(row.score) +
              (row.verified ? kCheckedMark : "") + "</td><td>";
      // A RunId is of kRunIdAlphabet: nothing in it needs escaping in a URL.
      if (auto replay = replays.find(row.id); row.verified && replay != replays.end())
        page += "<a class=\"watch\" href=\"replay/" + html_escape(replay->second) + "\">watch</a>";
      page += "</td></tr>\n";
    }
    page += "</tbody>\n</table>\n";
    page +=
        "<p class=\"legend\" id=\"legend\"><span class=\"checked\">&#10003;</span> checked: the server "
        "played the run again from its replay and got the same score.</p>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

std::string render_leaderboard_json(const std::vector<RankedScore>& top,
                                    const std::optional<RankedScore>& mine) {
  auto row_json = [](const RankedScore& r) {
    return nlohmann::json{
        {"rank", r.rank}, {"user", r.id}, {"score", r.score}, {"wave", r.wave}, {"verified", r.verified}};
  };
  nlohmann::json out = {{"top", nlohmann::json::array()}, {"mine", nullptr}};
  for (const auto& r : top) out["top"].push_back(row_json(r));
  if (mine) out["mine"] = row_json(*mine);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ak::server
