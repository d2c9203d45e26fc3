#pragma once
// Finding a checked run to watch: the best one (replay/best.json names it) or one a link
// names (replay/RUNID), fetched from the game server and handed to the engine's watcher.
// Whatever keeps the run from being watched comes back as the viewer's message.
#include <functional>
#include <string>

#include "data/replay_watcher.h"
#include "platform/core/sequence.h"
#include "platform/core/settings.h"
#include "platform/net/web_response.h"

namespace ak {

// How long a viewer waits for each answer before being told why nothing came.
inline constexpr double kWatchWaitSeconds = 10;

// replay/best.json under the server's base URL.
std::string BestRunUrl(const Settings& settings);

// The viewer's words for an answer that brought no replay; empty when it did.
std::string FetchProblem(const WebResponse& answer);
// The replay's URL named by an answer of replay/best.json at `url`, or the viewer's words
// for why it names none.
Result<std::string> BestRunReplayUrl(const WebResponse& answer, const std::string& url);

// `text` broken at spaces into lines of at most `columns` characters: labels do not break lines.
std::string WrapWords(const std::string& text, size_t columns);

// Fetches `url` (a replay, or replay/best.json and then the replay it names) and has it
// watched; `told` gets the message (also logged) when that cannot be. Start it on a
// component: it ends with it.
Sequence FetchAndWatch(std::string url, ReplayWatcher::After after,
                       std::function<void(const std::string&)> told);

}  // namespace ak
