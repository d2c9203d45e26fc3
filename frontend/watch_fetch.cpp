/*
 * Turns a URL into a replay being watched, or into a sentence telling the viewer why not.
 * FetchAndWatch drives the rest: it fetches the URL and, when that is the best-run route, has
 * BestRunReplayUrl work out the named replay's URL and fetches that too. An answer passes
 * FetchProblem before its body is used.
 */
#include "frontend/watch_fetch.h"

#include "data/server_exchange.h"
#include "platform/core/engine.h"
#include "platform/json/json.h"
#include "platform/json/json_row_reader.h"
#include "platform/net/http_client.h"
#include "protocol/protocol.h"

namespace ak {

std::string BestRunUrl(const Settings& settings) {
  return ServerBaseUrl(settings) + std::string(protocol::kBestReplayRoute);
}

std::string FetchProblem(const WebResponse& answer) {
  constexpr long kNotFound = 404;
  if (answer.ok && !answer.incomplete) return {};
  // The order of these tests picks the most exact words: a timeout is told as such before status 0
  // is taken for no answer at all. An answer that is ok but incomplete also counts as a problem.
  if (answer.status == kNotFound) return "There is no checked run to watch there.";
  if (answer.timedOut) return "The replay could not be fetched: the server did not answer in time.";
  if (answer.status == 0 || answer.incomplete)
    return "The replay could not be fetched: no answer from the server.";
  return "The replay could not be fetched: the server answered " + std::to_string(answer.status) + ".";
}

// Fills each line greedily. "one two three" at 7 columns gives "one two", as 3 + 1 + 3 is not
// above 7, and then "three". Runs of spaces shrink to one, and a word longer than `columns` stays
// whole on its own line.
std::string WrapWords(const std::string& text, size_t columns) {
  std::string out, line, word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      endWord();
    } else if (c == '\n') {
      endWord();
      out += line + "\n";
      line.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no space after it to end it.
  endWord();
  return out + line;
}

Result<std::string> BestRunReplayUrl(const WebResponse& answer, const std::string& url) {
  if (std::string problem = FetchProblem(answer); !problem.empty()) {
    if (answer.status == 404) return Error{"No checked run can be watched yet."};
    return Error{problem};
  }
  // The answer is a single bare object, while the reader wants an array under a name, so the text
  // is wrapped to fit.
  static constexpr std::string_view kOpen = "{\"best\": [";
  static constexpr std::string_view kClose = "]}";
  std::string text;
  text.reserve(kOpen.size() + answer.text.size() + kClose.size());
  text.append(kOpen).append(answer.text).append(kClose);
  std::string replay;
  auto read = json::ReadObjectArray(
      text, "best", [&](json::RowReader& row) { row.Field("replay", replay); },
      json::Wrapping{kOpen.size(), kClose.size()});
  // The route is relative to the base URL the best run's name came from.
  const std::string route(protocol::kBestReplayRoute);
  // The named replay must lie under the replay route, and `url` must end in the best-run route, or
  // the cut below would take off the wrong characters.
  if (!read || !replay.starts_with(protocol::kReplayRoute) || !url.ends_with(route))
    return Error{"The server's answer names no run to watch."};
  return url.substr(0, url.size() - route.size()) + replay;
}

Sequence FetchAndWatch(std::string url, ReplayWatcher::After after,
                       std::function<void(const std::string&)> told) {
  Engine& engine = Engine::Current();
  std::string detail;  // curl's or the server's own words, for the log only
  // `detail` is captured by reference, so a failure logs the error of whichever answer came last.
  auto fail = [&engine, &told, &detail](const std::string& words) {
    engine.log().Error("Watch: " + words + (detail.empty() ? "" : " (" + detail + ")"));
    if (ReplayWatcher* watcher = ReplayWatcherOf(engine)) watcher->problem = words;
    if (told) told(words);
  };
  LogInfo("Watch: fetching " + url);
  WebResponse answer = co_await GetUrl(engine, url, kWatchWaitSeconds);
  detail = answer.error;
  if (url.ends_with(protocol::kBestReplayRoute)) {
    auto replay = BestRunReplayUrl(answer, url);
    if (!replay) {
      fail(replay.error().message);
      co_return;
    }
    LogInfo("Watch: the best checked run is " + *replay);
    // Replaces the first answer, so the checks below serve both kinds of URL.
    answer = co_await GetUrl(engine, *replay, kWatchWaitSeconds);
    detail = answer.error;
  }
  if (std::string problem = FetchProblem(answer); !problem.empty()) {
    fail(problem);
    co_return;
  }
  ReplayWatcher* watcher = ReplayWatcherOf(engine);
  if (!watcher) {
    fail("This game cannot play replays here.");
    co_return;
  }
  const std::string who = answer.Header(protocol::kReplayUserHeader);
  LogInfo("Watch: fetched the run of " + (who.empty() ? std::string("an unnamed player") : who) + ", " +
          std::to_string(answer.text.size()) + " bytes");
  if (auto watched = watcher->Watch(std::move(answer.text), after); !watched) {
    fail("The replay cannot be played: " + watched.error().message + ".");
  }
}

}  // namespace ak
