#pragma once
#include "platform/core/command_line.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace ak {

inline constexpr const char* kDefaultServer = "http://127.0.0.1:8077/";

// Settings, resources, clock, random numbers and log of a run, from the command line and
// the user's settings.
Result<void> ConfigureEngine(Engine& engine, const CommandLine& options, char** environ);

// The game server's base URL, always ending in '/'. Inline so the data holder, which the
// application links, can use it too.
inline std::string ServerBaseUrl(const Settings& settings) {
  std::string url = settings.GetOr("server", kDefaultServer);
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

}  // namespace ak
