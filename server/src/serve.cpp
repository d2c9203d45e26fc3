#include "serve.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "game_service.hpp"
#include "http_front.hpp"
#include "replay_check_pool.hpp"
#include "replay_retention.hpp"
#include "store.hpp"
#include "tables.hpp"

namespace ak::server {

int serve(const ServerConfig& config) {
  // A client that hangs up mid-answer must not kill the process.
  signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so every thread inherits the mask and only the
  // watcher below ever takes these signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto tables = load_tables(config.tables_dir);
  if (!tables) {
    std::fprintf(stderr, "agekeeper-server: %s\n", tables.error().message.c_str());
    return 1;
  }
  auto store = open_store(config.store, config.store_connections);
  if (!store) {
    std::fprintf(stderr, "agekeeper-server: %s\n", store.error().message.c_str());
    return 1;
  }
  if (auto st = (*store)->migrate(); !st) {
    std::fprintf(stderr, "agekeeper-server: migration failed: %s\n", st.error().message.c_str());
    return 1;
  }

  // Uploaded replays are played again by the game's checker, a process each. It outlives the
  // service, whose verdicts it answers.
  ReplayCheckPool checker(config.checking, config.tables_dir);
  GameService service(**store, std::move(*tables), config, &checker);
  if (!service.deals_tickets()) return 1;  // why is in the log already
  HttpFront front(service, config);
  auto port = front.bind();
  if (!port) {
    std::fprintf(stderr, "agekeeper-server: %s\n", port.error().message.c_str());
    return 1;
  }
  std::printf("agekeeper-server: listening on %s:%d\n", config.host.c_str(), *port);
  std::fflush(stdout);
  service.check_left_over_replays();
  ReplayPruner pruner(**store, config.retention);

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    timespec tick{0, 200'000'000};
    while (!done) {
      int sig = sigtimedwait(&stop_signals, nullptr, &tick);
      if (sig == SIGTERM || sig == SIGINT) {
        std::fprintf(stderr, "agekeeper-server: stopping, finishing requests in flight\n");
        // The checks running are cut short and the waiting ones left unchecked for the next
        // start, beside the requests finishing: a full queue would outlast the stop time.
        checker.stop();
        front.stop();
        return;
      }
    }
  });
  auto st = front.run();
  done = true;
  watcher.join();
  // Every verdict already found is stored before the store closes; a replay not yet checked
  // stays unchecked for the next start.
  service.drain_replays();
  if (!st) {
    std::fprintf(stderr, "agekeeper-server: %s\n", st.error().message.c_str());
    return 1;
  }
  // The store closes after the front: the writer drains every queued write first.
  std::fprintf(stderr, "agekeeper-server: stopped\n");
  return 0;
}

}  // namespace ak::server
