// The replay checker the server runs: each uploaded replay is played by agekeeper-replay-check
// in a process of its own, a bounded number at once, under the limits of ReplayChecking. A
// hostile replay can cost its process's limits and nothing more; the server never links the
// game's code, it only runs the program.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.hpp"
#include "limited_process.hpp"
#include "replay_checker.hpp"

namespace ak::server {

class ReplayCheckPool : public ReplayChecker {
 public:
  // tables_dir: the server's tables, which the checker plays against (a replay recorded with
  // other tables is unreadable).
  ReplayCheckPool(const ReplayChecking& options, const std::string& tables_dir);
  // Checks still running are killed and, like those still waiting, answered NotChecked.
  ~ReplayCheckPool() override;
  ReplayCheckPool(const ReplayCheckPool&) = delete;
  ReplayCheckPool& operator=(const ReplayCheckPool&) = delete;

  // A full queue, or a pool closing, answers NotChecked at once (on the pool's own thread).
  void check(std::string replay, std::function<void(ReplayCheck)> done) override;
  // Not from inside a `done`: it waits for that one too.
  void drain() override;

  std::size_t workers() const { return workers_.size(); }
  const std::string& checker() const { return launch_.program; }

 private:
  struct Job {
    std::string replay;
    std::function<void(ReplayCheck)> done;
  };
  struct Refusal {
    std::function<void(ReplayCheck)> done;
    std::string reason;
  };

  void work();
  void answer_refusals();
  void answer(const std::function<void(ReplayCheck)>& done, ReplayCheck check);

  ProcessLaunch launch_;
  ProcessLimits limits_;
  std::size_t queue_limit_;
  int cancel_fd_ = -1;  // readable once the pool closes: running checks end at once

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::deque<Refusal> refused_;
  std::size_t unanswered_ = 0;
  bool stopping_ = false;
  bool workers_joined_ = false;
  std::vector<std::thread> workers_;
  std::thread refusals_;
};

// agekeeper-replay-check beside the running executable when installed, else the build's.
std::string default_checker_path();

}  // namespace ak::server
