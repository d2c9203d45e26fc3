#pragma once
// A finished run's own name, made when the run ends and sent with every upload of it, so
// the game server stores a run that was sent twice (an answer lost to a time-out) only once.
#include <string>
#include <string_view>

namespace ak {

// 32 characters of the protocol's run id alphabet, drawn from the system's random source: the game's seeded
// random would give two devices, or two replays of one seed, the same names.
std::string NewRunId();

}  // namespace ak
