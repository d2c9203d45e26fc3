// Cold start: from exec of the game to the frame at which the title takes the LOGIN press,
// over repeated runs. Each run replays a click on LOGIN on the first frame that can take it; the title logs
// "Login Start!!" on the first frame it can take it, and the log is flushed line by line, so
// the time until that line appears in the file is the time to an interactive title.
//
//   cold_start_bench [runs=20] [--windowed]      (windowed needs a display, e.g. xvfb-run)
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool LogSays(const fs::path& log, const std::string& message) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().find("\t" + message + "\n") != std::string::npos;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s min %7.1f  median %7.1f  p90 %7.1f  max %7.1f ms\n", what, v.front(), Median(v),
              v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  bool windowed = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--windowed") == 0) {
      windowed = true;
    } else if (std::atoi(argv[i]) > 0) {
      runs = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: cold_start_bench [runs > 0] [--windowed]\n");
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("ak-cold-start-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The first frame binds the title's buttons after its input is read, so a press at time 0
  // is lost: the click lands on the next frame, the first that can take it.
  std::ofstream(dir / "click.txt") << "0.001 click LoginButton\n";
  // The run's own settings folders: neither the user's settings nor their kept files.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());

  std::vector<double> interactive, whole;
  for (int run = 0; run < runs; ++run) {
    const fs::path log = dir / ("run" + std::to_string(run) + ".log");
    std::vector<std::string> args{"--frames",   "3",         "--input", (dir / "click.txt").string(),
                                  "--log-file", log.string()};
    if (!windowed) args.push_back("--headless");
    const auto start = Clock::now();
    ak::test::ChildProcess game({AK_GAME_BINARY, args, env, dir / "stdout.txt", dir / "stderr.txt"});
    if (!game.Started()) {
      std::fprintf(stderr, "cold_start_bench: %s\n", game.Error().c_str());
      return 1;
    }
    std::optional<double> ready;
    while (game.Running()) {
      if (!ready && LogSays(log, "Login Start!!")) {
        ready = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ended = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ready && LogSays(log, "Login Start!!")) ready = ended;  // said on the way out
    if (!ready) {
      std::fprintf(stderr, "cold_start_bench: run %d never took the press (log %s)\n", run, log.c_str());
      return 1;
    }
    interactive.push_back(*ready);
    whole.push_back(ended);
  }
  std::printf("%d runs, %s, %s\n", runs, windowed ? "windowed" : "headless", AK_GAME_BINARY);
  Print("exec to the title taking LOGIN", interactive);
  Print("exec to exit after 3 frames", whole);
  fs::remove_all(dir);
  return 0;
}
