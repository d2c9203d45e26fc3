/*
 * Turns leaderboard rows that the caller has already ranked into either an HTML page or a JSON
 * text. Both renderers work only from their arguments and keep no state between calls, so the
 * caller decides the order, the ranks and which rows appear. The HTML path appends to one string
 * from top to bottom: head, view links, day picker, the asked-for player's line, then the table or
 * an empty notice. Text from outside passes through html_escape on its way into the markup, while
 * the JSON path leaves quoting to nlohmann::json.
 */
#include "leaderboard.hpp"

#include <nlohmann/json.hpp>

#include "protocol/form_codec.h"
#include "utc_days.hpp"

namespace ak::server {

// Works in a single pass, so the ampersands it writes are not escaped again: a<b&c becomes
// a&lt;b&amp;c. Running it twice on the same text would show the entities literally. Both quote
// characters are covered, so the result also fits inside a quoted attribute. Bytes of multi-byte
// UTF-8 characters never equal these ASCII characters and pass through unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  // Only a lower bound, since each escaped character grows the text.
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
p.views a, p.days a, a.watch { color: #f3c969; }
form.day { margin: 0 0 0.8rem; font-size: 1.05rem; }
form.day input, form.day button { font-size: 1.05rem; padding: 0.3rem; }
p.days { font-size: 1rem; max-width: 40rem; }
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

namespace {

// Expects user_query to be form-encoded already, and returns a plain URL with a bare & in it, so
// callers must pass the result through html_escape before putting it in an href.
std::string day_link(std::int64_t day, const std::string& user_query) {
  return "leaderboard?day=" + day_text(day) + (user_query.empty() ? "" : "&user=" + user_query);
}

// A date field and its button send ?day= by a plain GET form: the page runs no script.
std::string day_picker(const DayView& day, std::string_view user, const std::string& user_query) {
  std::string out = "<form class=\"day\" id=\"day-picker\" method=\"get\" action=\"leaderboard\">";
  out += "<label for=\"day\">Daily run of </label><input type=\"date\" id=\"day\" name=\"day\" value=\"" +
         day_text(day.day) + "\" min=\"" + day_text(1) + "\" max=\"" + day_text(day.today) + "\" required>";
  // A GET form replaces the query string of its action with its own fields, so the player has to
  // travel as a hidden field. The raw id goes here, not user_query, because the browser encodes it
  // on submit and would otherwise encode it twice.
  if (!user.empty()) out += "<input type=\"hidden\" name=\"user\" value=\"" + html_escape(user) + "\">";
  out += " <button type=\"submit\">Show</button></form>\n<p class=\"days\" id=\"days\">";
  // Day numbers start at 1, the same bound as the date field's min, so the first day has no link
  // back. The link forward likewise stops at today.
  if (day.day > 1)
    out += "<a id=\"day-before\" href=\"" + html_escape(day_link(day.day - 1, user_query)) + "\">&larr; " +
           day_text(day.day - 1) + "</a> ";
  out += "<b id=\"day-shown\">" + day_text(day.day) + "</b>";
  if (day.day < day.today)
    out += " <a id=\"day-after\" href=\"" + html_escape(day_link(day.day + 1, user_query)) + "\">" +
           day_text(day.day + 1) + " &rarr;</a>";
  out += " &middot; " + std::to_string(day.players) + (day.players == 1 ? " player" : " players");
  if (day.seconds_left > 0) {
    // Whole minutes, rounded down: 7290 seconds give 2 h and 121 % 60 = 1 min. Under a minute left
    // shows as 0 h 0 min, and at zero or below the span is left out.
    const std::int64_t hours = day.seconds_left / 3600, minutes = day.seconds_left / 60 % 60;
    out += " &middot; <span id=\"time-left\">" + std::to_string(hours) + " h " + std::to_string(minutes) +
           " min left</span>";
  }
  out += "</p>\n";
  return out;
}

}  // namespace

// A set day takes precedence over verified_only in the links and in every message. The map replays
// goes from player id to run id.
std::string render_leaderboard_html(const std::vector<RankedScore>& top, std::string_view user,
                                    const std::optional<RankedScore>& mine, bool verified_only,
                                    const std::optional<DayView>& day,
                                    const std::map<std::string, std::string>& replays) {
  std::string page = kHead;
  // Links keep the player asked for; ids are form-encoded in them, as the game writes the
  // board's address, then escaped as HTML.
  const std::string user_query = protocol::FormEncode(user);
  // The player is the first parameter here and so follows a ?, while the next two links already
  // have one and join it with &.
  std::string all = user.empty() ? "leaderboard" : "leaderboard?user=" + user_query;
  std::string checked = "leaderboard?verified=1" + (user.empty() ? "" : "&user=" + user_query);
  std::string daily = "leaderboard?day=today" + (user.empty() ? "" : "&user=" + user_query);
  page += "<p class=\"views\" id=\"views\">";
  if (day)
    page += "<a href=\"" + html_escape(all) + "\">All scores</a> &middot; <a href=\"" + html_escape(checked) +
            "\">Checked runs only</a> &middot; <b>Daily run</b>";
  else
    page +=
        (verified_only
             ? "<a href=\"" + html_escape(all) + "\">All scores</a> &middot; <b>Checked runs only</b>"
             : "<b>All scores</b> &middot; <a href=\"" + html_escape(checked) + "\">Checked runs only</a>") +
        " &middot; <a id=\"daily-link\" href=\"" + html_escape(daily) + "\">Daily run</a>";
  page += "</p>\n";
  if (day) page += day_picker(*day, user, user_query);
  // With an empty user this line is left out even if mine holds a row.
  if (!user.empty()) {
    page += "<p class=\"mine\" id=\"mine\">";
    if (mine)
      page += html_escape(user) + ": rank <span id=\"mine-rank\">" + std::to_string(mine->rank) +
              "</span> with " + std::to_string(mine->score) +
              (day             ? " on this day's run"
               : verified_only ? " among checked runs"
                               : "");
    else
      page += html_escape(user) + (day             ? " has no checked daily run this day"
                                   : verified_only ? " has no checked run yet"
                                                   : " has no score on the board yet");
    page += "</p>\n";
  }
  if (top.empty()) {
    page += day             ? "<p id=\"empty\">No checked daily runs this day.</p>\n"
            : verified_only ? "<p id=\"empty\">No checked runs yet.</p>\n"
                            : "<p id=\"empty\">No scores yet.</p>\n";
  } else {
    page +=
        "<table id=\"board\">\n<thead><tr><th class=\"num\">Rank</th><th>Player</th>"
        "<th class=\"num\">Score</th><th>Replay</th></tr></thead>\n<tbody>\n";
    for (const auto& row : top) {
      // The match is exact, byte for byte. The check for an empty user keeps a row with an empty
      // id from being highlighted when nobody was asked for.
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

// The keys top and mine are present in every answer, while day, players and seconds_left appear
// only when a day is given.
std::string render_leaderboard_json(const std::vector<RankedScore>& top,
                                    const std::optional<RankedScore>& mine,
                                    const std::optional<DayView>& day) {
  auto row_json = [](const RankedScore& r) {
    return nlohmann::json{
        {"rank", r.rank}, {"user", r.id}, {"score", r.score}, {"wave", r.wave}, {"verified", r.verified}};
  };
  // Starting top as an array makes an empty board come out as [] and not null; mine stays null
  // unless a row is given.
  nlohmann::json out = {{"top", nlohmann::json::array()}, {"mine", nullptr}};
  for (const auto& r : top) out["top"].push_back(row_json(r));
  if (mine) out["mine"] = row_json(*mine);
  if (day) {
    out["day"] = day_text(day->day);
    out["players"] = day->players;
    out["seconds_left"] = day->seconds_left;
  }
  // Compact output with UTF-8 left as it is. The replace handler puts U+FFFD in place of invalid
  // UTF-8, where the default handler would throw and one bad id would cost the whole answer.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ak::server
