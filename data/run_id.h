#pragma once
// A finished run's own name, made when the run ends and sent with every upload of it, so
// the game server stores a run that was sent twice (an answer lost to a time-out) only once.
#include <string>
#include <string_view>

namespace ak {

// 32 characters of A-Za-z0-9_-, drawn from the system's random source: the game's seeded
// random would give two devices, or two replays of one seed, the same names.
std::string NewRunId();

// 16 to 64 characters of A-Za-z0-9_-, as the server takes them.
bool IsRunId(std::string_view text);

}  // namespace ak
