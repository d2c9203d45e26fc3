#include "program/game_config.h"

#include <filesystem>
#include <random>

#include "data/durable_queue.h"
#include "platform/core/durable_file.h"
#include "platform/net/account_keys.h"

#ifndef AK_DEFAULT_RESOURCE_ROOT
#define AK_DEFAULT_RESOURCE_ROOT "assets"
#endif

namespace ak {

namespace {

std::filesystem::path DefaultResourceRoot() {
  // An installed game keeps its resources beside the binary's share folder.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = exe.parent_path().parent_path() / "share" / "agekeeper";
    if (std::filesystem::is_directory(installed / "Data", ec)) return installed;
  }
  return AK_DEFAULT_RESOURCE_ROOT;
}

// Tables are resources under Data/: a Char.json laid directly in the --data folder is never
// read, and a silent miss looks like a table that did not change.
void ReportStrayTables(Log& log, const std::filesystem::path& dir) {
  std::string stray;
  for (const char* table : {"Char", "Enemy", "Stage", "Weapon"}) {
    const std::string file = std::string(table) + ".json";
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / file, ec) &&
        !std::filesystem::exists(dir / "Data" / file, ec)) {
      stray += (stray.empty() ? "" : ", ") + file;
    }
  }
  if (!stray.empty()) {
    log.Error("--data " + dir.string() + ": " + stray +
              " lie in the folder itself and are not read; tables go in " + (dir / "Data").string() + "/");
  }
}

void SetDefaults(Settings& settings) {
  settings.Set("server", kDefaultServer);
  settings.Set("platform", "desktop");
  settings.Set("leaderboard_id", kDefaultLeaderboardId);
  settings.Set("android_user", kDefaultAndroidUser);
  // A dead server must not freeze the title or the game-over popup.
  settings.Set("request_connect_timeout_seconds", "10");
  settings.Set("request_timeout_seconds", "30");
}

// What the command line decides once the settings stand.
Result<void> ApplyOptions(Engine& engine, const CommandLine& options) {
  Settings& settings = engine.settings();
  if (!options.server.empty()) settings.Set("server", options.server);
  // Every kept run carries its server's URL: one too long to keep would lose the runs the
  // popup says will be sent later.
  if (const std::string server = ServerBaseUrl(settings); server.size() > kMaxServerUrlBytes) {
    return Error{"the server URL (setting \"server\" or --server) is " + std::to_string(server.size()) +
                 " bytes; at most " + std::to_string(kMaxServerUrlBytes) + " can be kept with a run"};
  }
  settings.Set("platform", options.platform);

  engine.resources().SetRoot(settings.Get("resources") ? std::filesystem::path(*settings.Get("resources"))
                                                       : DefaultResourceRoot());
#ifdef AK_GENERATED_RESOURCE_ROOT
  engine.resources().AddOverlay(AK_GENERATED_RESOURCE_ROOT);  // synthesised clips; --data still wins
#endif
  if (!options.dataDir.empty()) engine.resources().AddOverlay(options.dataDir);

  if (!options.logFile.empty() && !engine.log().OpenFile(options.logFile)) {
    return Error{"cannot write the log file " + options.logFile, ErrorKind::kIo};
  }
  if (!options.dataDir.empty()) ReportStrayTables(engine.log(), options.dataDir);
  if (options.headless) {
    engine.clock().UseFixedFrameTime(options.fixedDt);
  } else {
    engine.clock().UseRealTime();
  }
  // Headless runs are reproducible by default; a player gets a fresh game each time.
  uint64_t seed = options.seed ? *options.seed : (options.headless ? 1 : std::random_device{}());
  // A seed of the command line's is the run's own: the ready scene asks for no run ticket.
  if (options.seed) settings.Set("seed", std::to_string(*options.seed));
  engine.random().Seed(seed);
  return {};
}

}  // namespace

GamesServiceConfig GamesServiceConfigFrom(const Settings& settings) {
  GamesServiceConfig config;
  config.serverBaseUrl = ServerBaseUrl(settings);
  config.androidUser = settings.GetOr("android_user", "");
  config.browser = settings.GetOr("browser", "");
  return config;
}

Result<void> ConfigureEngine(Engine& engine, const CommandLine& options, char** environ) {
  Settings& settings = engine.settings();
  SetDefaults(settings);
  AK_TRY_VOID(settings.LoadFile(Settings::ConfigFolder() / "settings.ini"));
  // What the player changed in the game (volumes) sits between the file and the overrides.
  if (auto r = settings.LoadFile(SavedSettingsFile(settings)); !r) LogError(r.error().message);
  settings.LoadEnvironment(environ);
  AK_TRY_VOID(ApplyOptions(engine, options));
  // A game killed inside a write left its temporary file beside the kept one; a start removes
  // those whose writer is gone.
  RemoveStrayWrites(SavedSettingsFile(settings).parent_path());
  RemoveStrayWrites(account_keys::File(settings).parent_path());
  return {};
}

Result<void> ConfigureEngineWithoutUserFiles(Engine& engine, const CommandLine& options) {
  SetDefaults(engine.settings());
  return ApplyOptions(engine, options);
}

}  // namespace ak
