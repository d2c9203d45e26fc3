// Checking uploaded replays: what one check of a six-minute run costs, and how many the
// server's pool checks in a minute while it answers login checks under load.
//
//  1. Six minutes of stage play recorded: the built-in player as the Slinger on the shipped
//     tables, at the keys (desktop) and at the pad and buttons (android).
//  2. agekeeper-replay-check run on it one at a time, as the pool runs it: processor time of
//     the whole process, start-up included, and wall time.
//  3. A game server in this process (SQLite) with a ReplayCheckPool beside it, as the server
//     holds one: wrk sends login checks in windows of equal length, with no checking, with the
//     six-minute replay fed at 100 a minute, with the pool kept busy, and with none again; the
//     checks finished in each window and the login checks' 50th and 99th percentiles.
//
//   replay_check_bench [--checks N] [--wrk-seconds S] [--workers N] [--connections N]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game_service.hpp"
#include "http_front.hpp"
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
  bool onlyPool = false;
};

double PlaySeconds(const replay::Replay& r) {
  double s = 0;
  for (const auto& f : r.frames) s += f.dt;
  return s;
}

// The first seed whose run lasts the six minutes (the Slinger outlives most fields).
replay::Replay SixMinutes(const std::string& platform) {
  constexpr int64_t kFrames = 6 * 60 * 60;
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    test::RunPlan plan{.data = {}, .platform = platform, .character = 1, .seed = seed};
    plan.maxFrames = kFrames;
    test::RecordedRun run = test::RecordStageRun(plan);
    if (run.replay && static_cast<int64_t>(run.replay->frames.size()) >= kFrames - 1)
      return std::move(*run.replay);
  }
  std::fprintf(stderr, "replay_check_bench: no run of six minutes in 100 seeds\n");
  std::exit(1);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The checker as the pool runs it, one at a time.
void CheckerCost(const std::string& name, const replay::Replay& r, int rounds) {
  const std::string file = replay::Write(r);
  server::ProcessLaunch launch{
      server::default_checker_path(), {"--tables", AK_BENCH_TABLES}, {"PATH=/usr/bin:/bin"}};
  server::ProcessLimits limits;
  std::vector<double> cpu, wall;
  std::string verdict;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    server::ProcessRun run = server::run_limited(launch, file, limits);
    wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    cpu.push_back(run.cpu_seconds);
    verdict = run.out.substr(0, run.out.find('\n'));
    if (run.end != server::ProcessRun::End::Exited || run.exit_code != 0) {
      std::fprintf(stderr, "replay_check_bench: the checker failed: %s %s\n", run.start_error.c_str(),
                   run.err.c_str());
      std::exit(1);
    }
  }
  const double play = PlaySeconds(r);
  std::printf(
      "%-24s play %.1f s, %zu frames, %zu bytes: cpu median %.3f s (min %.3f, max %.3f) = 1/%.0f of play; "
      "wall median %.3f s; \"%s\"\n",
      name.c_str(), play, r.frames.size(), file.size(), Median(cpu),
      *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()),
      play / Median(cpu), Median(wall), verdict.c_str());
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

void PoolUnderLoad(const replay::Replay& r, const Options& o) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-check-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  server::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = 0;
  config.tables_dir = AK_BENCH_TABLES;
  config.rates.per_address_rate = 0;
  config.rates.per_user_rate = 0;
  config.http.max_connections_per_address = 0;
  config.checking.workers = o.workers;
  config.checking.checker = o.checker;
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
    if (flag == "--only-pool") {
      o.onlyPool = std::atoi(argv[i + 1]) != 0;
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
      std::fprintf(
          stderr,
          "usage: replay_check_bench [--checks N] [--wrk-seconds S] [--workers N] [--connections N]\n");
      return 2;
    }
  }
  const ak::replay::Replay desktop = ak::SixMinutes("desktop");
  const ak::replay::Replay android = ak::SixMinutes("android");
  if (!o.onlyPool) {
    ak::CheckerCost("six minutes, desktop", desktop, o.checks);
    ak::CheckerCost("six minutes, android", android, o.checks);
    ak::replay::Replay nothing = desktop;
    nothing.frames.clear();
    nothing.result.reset();
    ak::CheckerCost("no frames (start-up)", nothing, o.checks);
  }
  ak::PoolUnderLoad(desktop, o);
  return 0;
}
