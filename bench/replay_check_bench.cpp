// Checking uploaded replays: what one check of a six-minute run costs, and how many the
// server's pool checks in a minute while it answers login checks under load.
//
//  1. Six minutes of stage play recorded: the built-in player as the Slinger on the shipped
//     tables, at the keys (desktop) and at the pad and buttons (android), its input a third of a
//     second late, so the checker takes each for a person's run and checks it whole.
//  2. agekeeper-replay-check run on it one at a time, as the pool runs it: processor time of
//     the whole process, start-up included, and wall time.
//  3. A game server in this process (SQLite) with a ReplayCheckPool beside it, as the server
//     holds one: wrk sends login checks in windows of equal length, with no checking, with the
//     six-minute replay fed at 100 a minute, with the pool kept busy, and with none again; the
//     checks finished in each window and the login checks' 50th and 99th percentiles.
//  4. (--flood 1) The same server under a flood from 20 accounts, each sending junk and
//     two-hour "do nothing" replays as fast as it is let (and again 0.1 s after a 429), while
//     honest players upload a run that ended, one every few seconds: how long each honest
//     replay waits for its verdict, what the flood got through, and the login checks' p99.
//
//   replay_check_bench [--checks N] [--wrk-seconds S] [--workers N] [--connections N] [--flood 1]
//                      [--checker PATH] [--baseline-checker PATH] [--only-pool 1]
//   With a baseline checker (the build before a change), step 2 runs both in turn on each replay.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checker_versions.hpp"
#include "game_service.hpp"
#include "http_front.hpp"
#include "protocol/base64.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "replay_check_pool.hpp"
#include "store.hpp"
#include "tables.hpp"
#include "tests/replay/replay_run.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int checks = 20;
  int wrkSeconds = 20;
  size_t workers = 0;
  int connections = 64;
  std::string checker;  // another program in the checker's place (to tell its costs apart)
  // A second checker run in turn with the first on each replay (the build before a change).
  std::string baseline;
  bool onlyPool = false;
  bool flood = false;
};

double PlaySeconds(const replay::Replay& r) {
  double s = 0;
  for (const auto& f : r.frames) s += f.dt;
  return s;
}

// The first seed whose run lasts the six minutes (the Slinger outlives most fields); since the
// last phase ends every run, the longest of the seeds when none does (its length is printed).
replay::Replay SixMinutes(const std::string& platform) {
  constexpr int64_t kFrames = 6 * 60 * 60;
  std::optional<replay::Replay> longest;
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    test::RunPlan plan{.data = {}, .platform = platform, .character = 1, .seed = seed};
    plan.maxFrames = kFrames;
    plan.builtInPlayerLate = test::kSlowerThanTheBuiltInPlayer;
    test::RecordedRun run = test::RecordStageRun(plan);
    if (!run.replay) continue;
    if (static_cast<int64_t>(run.replay->frames.size()) >= kFrames - 1) return std::move(*run.replay);
    if (!longest || run.replay->frames.size() > longest->frames.size()) longest = std::move(run.replay);
  }
  if (longest) {
    std::printf("no run of six minutes in 100 seeds: the longest, %.0f s, stands in\n",
                PlaySeconds(*longest));
    return std::move(*longest);
  }
  std::fprintf(stderr, "replay_check_bench: no run of six minutes in 100 seeds\n");
  std::exit(1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The checker as the pool runs it, one at a time; with a baseline, the two in turn, so the
// machine's other load falls on both alike.
void CheckerCost(const std::string& name, const replay::Replay& r, const Options& o) {
  const std::string file = replay::Write(r);
  struct Checker {
    std::string label, path;
    std::vector<double> cpu, wall;
    std::string verdict;
  };
  std::vector<Checker> checkers{
      {"", o.checker.empty() ? server::default_checker_path() : o.checker, {}, {}, {}}};
  if (!o.baseline.empty()) {
    checkers[0].label = "  this build";
    checkers.push_back({"  baseline", o.baseline, {}, {}, {}});
  }
  server::ProcessLimits limits;
  for (int i = 0; i < o.checks; ++i) {
    for (Checker& c : checkers) {
      server::ProcessLaunch launch{c.path, {"--tables", AK_BENCH_TABLES}, {"PATH=/usr/bin:/bin"}};
      const auto t0 = Clock::now();
      server::ProcessRun run = server::run_limited(launch, file, limits);
      c.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      c.cpu.push_back(run.cpu_seconds);
      c.verdict = run.out.substr(0, run.out.find('\n'));
      if (run.end != server::ProcessRun::End::Exited || run.exit_code != 0) {
        std::fprintf(stderr, "replay_check_bench: the checker failed: %s %s\n", run.start_error.c_str(),
                     run.err.c_str());
        std::exit(1);
      }
    }
  }
  const double play = PlaySeconds(r);
  std::printf("%-24s play %.1f s, %zu frames, %zu bytes\n", name.c_str(), play, r.frames.size(), file.size());
  for (const Checker& c : checkers) {
    std::printf("%s cpu median %.3f s (min %.3f, max %.3f) = 1/%.0f of play; wall median %.3f s; \"%s\"\n",
                c.label.c_str(), Median(c.cpu), *std::min_element(c.cpu.begin(), c.cpu.end()),
                *std::max_element(c.cpu.begin(), c.cpu.end()), play / Median(c.cpu), Median(c.wall),
                c.verdict.c_str());
  }
  if (checkers.size() == 2) {
    std::printf("  this build / baseline: median %.3f, least %.3f\n",
                Median(checkers[0].cpu) / Median(checkers[1].cpu),
                *std::min_element(checkers[0].cpu.begin(), checkers[0].cpu.end()) /
                    *std::min_element(checkers[1].cpu.begin(), checkers[1].cpu.end()));
  }
}

struct WrkResult {
  double rps = 0;
  std::string p50, p99;
};

WrkResult RunWrk(int port, const Options& o) {
  const std::string command =
      "wrk -t4 -c" + std::to_string(o.connections) + " -d" + std::to_string(o.wrkSeconds) +
      "s --latency -s " AK_BENCH_LOGIN_SCRIPT " http://127.0.0.1:" + std::to_string(port) +
      "/LoginCheck.php 2>&1";
  WrkResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string l = line;
    char value[64];
    double rps = 0;
    if (std::sscanf(l.c_str(), " 50%% %63s", value) == 1) r.p50 = value;
    if (std::sscanf(l.c_str(), " 99%% %63s", value) == 1) r.p99 = value;
    if (std::sscanf(l.c_str(), "Requests/sec: %lf", &rps) == 1) r.rps = rps;
  }
  ::pclose(p);
  return r;
}

// One wrk window while the pool is fed `perMinute` replays a minute (0: as fast as its
// workers take them, kept a little ahead so none waits and the queue never fills; below 0:
// none).
void CheckingWindow(const char* name, server::ReplayCheckPool& pool, const std::string& file, int port,
                    double perMinute, const Options& o) {
  std::atomic<bool> feeding{true};
  std::atomic<int> finished{0}, played{0}, other{0};
  std::mutex m;
  std::condition_variable room;
  int inFlight = 0;
  const int ahead = static_cast<int>(pool.workers()) * 2;
  std::thread feeder([&] {
    if (perMinute < 0) return;  // none
    auto next = Clock::now();
    while (feeding) {
      if (perMinute > 0) {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 / perMinute));
        std::unique_lock lock(m);
        if (room.wait_until(lock, next, [&] { return !feeding.load(); })) break;
      } else {
        std::unique_lock lock(m);
        room.wait(lock, [&] { return inFlight < ahead || !feeding; });
        if (!feeding) break;
      }
      {
        std::lock_guard lock(m);
        ++inFlight;
      }
      pool.check("bench", file, [&](server::ReplayCheck c) {
        ++finished;
        (c.outcome == server::ReplayCheck::Outcome::Played ? played : other)++;
        std::lock_guard lock(m);
        --inFlight;
        room.notify_all();
      });
    }
  });
  if (perMinute == 0) std::this_thread::sleep_for(std::chrono::seconds(2));  // every worker busy
  const int before = finished;
  const auto t0 = Clock::now();
  const WrkResult wrk = RunWrk(port, o);
  const double window = std::chrono::duration<double>(Clock::now() - t0).count();
  const int during = finished - before;
  feeding = false;
  room.notify_all();
  feeder.join();
  pool.drain();
  std::printf(
      "%-28s LoginCheck %6.0f req/s p50 %-8s p99 %-8s six-minute runs checked %4d in %.1f s = %5.0f a minute "
      "(%d not played)\n",
      name, wrk.rps, wrk.p50.c_str(), wrk.p99.c_str(), during, window, during / window * 60, other.load());
}

// A server on a free loopback port with the bench's checker, no rate limits and no bound per
// address: only the checker's own bounds stand in a load's way.
server::ServerConfig BenchConfig(const Options& o) {
  server::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = 0;
  config.tables_dir = AK_BENCH_TABLES;
  config.rates.per_address_rate = 0;
  config.rates.per_user_rate = 0;
  config.http.max_connections_per_address = 0;
  config.checking.workers = o.workers;
  config.checking.checker = o.checker;
  return config;
}

void PoolUnderLoad(const replay::Replay& r, const Options& o) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-check-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  server::ServerConfig config = BenchConfig(o);
  auto store = server::open_store("sqlite:" + (dir / "bench.sqlite3").string());
  if (!store || !(*store)->migrate()) {
    std::fprintf(stderr, "replay_check_bench: no store\n");
    std::exit(1);
  }
  auto tables = server::load_tables(config.tables_dir);
  if (!tables) std::exit(1);
  server::GameService service(**store, std::move(*tables), config);
  server::HttpFront front(service, config);
  auto port = front.bind();
  if (!port) std::exit(1);
  std::thread serving([&] { (void)front.run(); });
  {
    server::ReplayCheckPool pool(config.checking, config.tables_dir);
    const std::string file = replay::Write(r);
    std::printf("pool: %zu workers, wrk -t4 -c%d for %d s a window\n", pool.workers(), o.connections,
                o.wrkSeconds);
    CheckingWindow("no checking", pool, file, *port, -1, o);
    CheckingWindow("checking 100 a minute", pool, file, *port, 100, o);
    CheckingWindow("checking as fast as it can", pool, file, *port, 0, o);
    CheckingWindow("no checking again", pool, file, *port, -1, o);
  }
  front.stop();
  serving.join();
  fs::remove_all(dir);
}

// A run that ends: the built-in player as the first character, on the shipped tables, a third
// of a second slow (so the checker takes it for a person's, as the other runs here).
replay::Replay EndedRun() {
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    test::RunPlan plan{.data = {}, .platform = "desktop", .character = 0, .seed = seed};
    plan.maxFrames = 60 * 60 * 60;
    plan.builtInPlayerLate = test::kSlowerThanTheBuiltInPlayer;
    test::RecordedRun run = test::RecordStageRun(plan);
    if (run.replay && run.replay->result) return std::move(*run.replay);
  }
  std::fprintf(stderr, "replay_check_bench: no run that ends in 100 seeds\n");
  std::exit(1);
}

std::string FormOf(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += k + '=';
    for (unsigned char c : v) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
  }
  return out;
}

// Talks to the service as the game does: signed in (keeping the account key its login
// brings), each run dealt by the server, its score and its replay sent with the key.
struct Sender {
  explicit Sender(server::GameService& s) : service(s) {}
  server::GameService& service;
  std::mutex mutex;
  std::map<std::string, std::string> keys;  // user: account key

  server::Reply Post(const char* script, const std::string& user, const std::string& body) {
    std::string key;
    {
      std::lock_guard lock(mutex);
      key = keys[user];
    }
    server::FormRequest req{"application/x-www-form-urlencoded", body, "127.0.0.1", key};
    const std::string_view s(script);
    if (s == "score") return service.score_update(req);
    if (s == "start") return service.run_start(req);
    if (s == "login") {
      server::Reply r = service.login_check(req);
      std::lock_guard lock(mutex);
      if (!r.account_key.empty()) keys[user] = r.account_key;
      return r;
    }
    return service.replay_upload(req);
  }
  void SignIn(const std::string& user) { Post("login", user, FormOf({{"GameCode", "1"}, {"UserId", user}})); }
  // The ticket the server deals for the user's next run, empty when none came.
  std::string Deal(const std::string& user) {
    server::Reply r =
        Post("start", user,
             FormOf({{"GameCode", "1"}, {"UserId", user}, {"Platform", "desktop"}, {"Character", "0"}}));
    return r.status == 200 ? r.body : std::string();
  }
  // A run stored under its ticket and its replay sent; the upload's status.
  int RunAndReplay(const std::string& user, const std::string& ticket, int64_t score,
                   const std::string& file) {
    Post("score", user,
         FormOf({{"GameCode", "1"},
                 {"UserId", user},
                 {"GameScore", std::to_string(score)},
                 {"GameWave", "99"},
                 {"RunId", ticket}}));
    return Post("replay", user,
                FormOf({{"GameCode", "1"},
                        {"UserId", user},
                        {"RunId", ticket},
                        {"Replay", protocol::Base64Encode(file)}}))
        .status;
  }
};

void Flood(const replay::Replay& desktop, const Options& o) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-flood-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  server::ServerConfig config = BenchConfig(o);
  // The flood's runs are recorded far faster than they claim to last; the clock's rule has
  // tests of its own.
  config.tickets.clock_slack_seconds = 86400;
  auto store = server::open_store("sqlite:" + (dir / "bench.sqlite3").string());
  if (!store || !(*store)->migrate()) {
    std::fprintf(stderr, "replay_check_bench: no store\n");
    std::exit(1);
  }
  auto tables = server::load_tables(config.tables_dir);
  if (!tables) std::exit(1);

  // Two hours of frames (a second shy) without a key pressed: a few KB, seconds of checking.
  replay::Replay idle = desktop;
  idle.header.gameVersion = server::current_game_version();
  idle.frames.assign(static_cast<size_t>(2 * 60 * 60 * 60 - 60), replay::Frame{1.0 / 60, {}});
  idle.result.reset();
  std::string junk(2200, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7919 % 251);
  replay::Replay honest = EndedRun();
  honest.header.gameVersion = server::current_game_version();

  server::ReplayCheckPool pool(config.checking, config.tables_dir);
  server::GameService service(**store, std::move(*tables), config, &pool);
  server::HttpFront front(service, config);
  auto port = front.bind();
  if (!port) std::exit(1);
  std::thread serving([&] { (void)front.run(); });
  Sender send(service);

  // A flooder's replay sealed under the ticket of its run.
  auto idleFile = [&](const std::string& user, const std::string& ticket) {
    replay::Replay r = idle;
    r.header.userId = user;
    r.header.ticket = ticket;
    if (auto t = protocol::DecodeRunTicket(ticket)) r.header.seed = t->seed;
    return replay::Write(r);
  };
  std::printf("flood: %zu workers; a two-hour idle replay is %zu bytes; the honest run %.0f s, %zu bytes\n",
              pool.workers(), idleFile("flood0", "").size(), PlaySeconds(honest),
              replay::Write(honest).size());
  Options three = o;
  three.checks = 3;
  CheckerCost("two hours idle", idle, three);
  // Honest players, each a new account, each run played beforehand under the seed its ticket
  // deals, as the game plays it: their uploads during the flood wait for nothing but the server.
  struct HonestRun {
    std::string user, runId;
    replay::Replay played;
  };
  std::vector<HonestRun> honestRuns;
  for (int n = 0; honestRuns.size() < 12 && n < 40; ++n) {
    const std::string user = "honest" + std::to_string(n);
    send.SignIn(user);
    const std::string runId = send.Deal(user);
    const auto ticket = protocol::DecodeRunTicket(runId);
    if (!ticket) {
      std::printf("no run ticket for %s\n", user.c_str());
      continue;
    }
    test::RunPlan plan{.data = {}, .platform = "desktop", .character = 0, .seed = ticket->seed};
    plan.maxFrames = 60 * 60 * 60;
    plan.builtInPlayerLate = test::kSlowerThanTheBuiltInPlayer;
    plan.runTicket = runId;
    test::RecordedRun run = test::RecordStageRun(plan);
    if (run.replay && run.replay->result) honestRuns.push_back({user, runId, std::move(*run.replay)});
  }
  // The same login checks without the flood, side by side on the same machine.
  const WrkResult calm = RunWrk(*port, o);
  std::printf("LoginCheck without the flood: %.0f req/s p50 %s p99 %s\n", calm.rps, calm.p50.c_str(),
              calm.p99.c_str());
  std::atomic<bool> flooding{true};
  std::atomic<int> taken{0}, busy{0}, other{0};
  std::vector<std::thread> flooders;
  for (int u = 0; u < 20; ++u)
    flooders.emplace_back([&, u] {
      const std::string user = "flood" + std::to_string(u);
      send.SignIn(user);
      for (int i = 0; flooding; ++i) {
        const std::string ticket = send.Deal(user);
        const int status = send.RunAndReplay(
            user, ticket, 100,
            i % 2 ? protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, ticket) + junk
                  : idleFile(user, ticket));
        (status == 200 ? taken : status == 429 ? busy : other)++;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(5));  // the checker is full of the flood

  std::atomic<bool> probing{true};
  std::vector<double> waits;
  std::thread honestPlayers([&] {
    for (int n = 0; probing && n < static_cast<int>(honestRuns.size()); ++n) {
      const std::string& user = honestRuns[static_cast<size_t>(n)].user;
      const std::string& runId = honestRuns[static_cast<size_t>(n)].runId;
      replay::Replay& played = honestRuns[static_cast<size_t>(n)].played;
      played.header.gameVersion = server::current_game_version();
      played.header.userId = user;
      played.header.ticket = runId;
      const auto t0 = Clock::now();
      const int status = send.RunAndReplay(user, runId, played.result->score, replay::Write(played));
      if (status != 200) {
        std::printf("honest upload refused: %d\n", status);
        continue;
      }
      std::optional<server::ReplayState> state;
      while ((state = *(*store)->replay_state(user, runId)) == server::ReplayState::Unchecked &&
             Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
      if (state != server::ReplayState::Verified) {
        std::printf("honest replay %d: %s after %.1f s\n", n, server::replay_state_name(*state), waited);
        continue;
      }
      waits.push_back(waited);
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
  });
  const WrkResult wrk = RunWrk(*port, o);
  probing = false;
  honestPlayers.join();
  flooding = false;
  for (auto& t : flooders) t.join();
  std::sort(waits.begin(), waits.end());
  if (waits.empty()) {
    std::printf("no honest replay verified\n");
  } else {
    std::printf("honest replays verified: %zu, upload to verdict median %.1f s, longest %.1f s\n",
                waits.size(), waits[waits.size() / 2], waits.back());
  }
  std::printf("flood uploads: %d taken, %d answered 429, %d other\n", taken.load(), busy.load(),
              other.load());
  std::printf("LoginCheck during the flood: %.0f req/s p50 %s p99 %s\n", wrk.rps, wrk.p50.c_str(),
              wrk.p99.c_str());
  pool.stop();
  front.stop();
  serving.join();
  service.drain_replays();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ak

int main(int argc, char** argv) {
  ak::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--checker") {
      o.checker = argv[i + 1];
      continue;
    }
    if (flag == "--baseline-checker") {
      o.baseline = argv[i + 1];
      continue;
    }
    if (flag == "--only-pool") {
      o.onlyPool = std::atoi(argv[i + 1]) != 0;
      continue;
    }
    if (flag == "--flood") {
      o.flood = std::atoi(argv[i + 1]) != 0;
      continue;
    }
    const int v = std::atoi(argv[i + 1]);
    if (flag == "--checks")
      o.checks = std::max(1, v);
    else if (flag == "--wrk-seconds")
      o.wrkSeconds = std::max(1, v);
    else if (flag == "--workers")
      o.workers = static_cast<size_t>(std::max(0, v));
    else if (flag == "--connections")
      o.connections = std::max(1, v);
    else {
      std::fprintf(stderr,
                   "usage: replay_check_bench [--checks N] [--wrk-seconds S] [--workers N] [--connections N] "
                   "[--flood 1] [--checker PATH] [--baseline-checker PATH]\n");
      return 2;
    }
  }
  const ak::replay::Replay desktop = ak::SixMinutes("desktop");
  if (o.flood) {
    ak::Flood(desktop, o);
    return 0;
  }
  const ak::replay::Replay android = ak::SixMinutes("android");
  if (!o.onlyPool) {
    ak::CheckerCost("six minutes, desktop", desktop, o);
    ak::CheckerCost("six minutes, android", android, o);
    ak::replay::Replay nothing = desktop;
    nothing.frames.clear();
    nothing.result.reset();
    ak::CheckerCost("no frames (start-up)", nothing, o);
  }
  ak::PoolUnderLoad(desktop, o);
  return 0;
}
