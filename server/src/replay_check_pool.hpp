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

#include "check_queue.hpp"
#include "checker_versions.hpp"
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

  // A full queue, or a pool closing, answers NotChecked at once (on the pool's own thread); so
  // does a replay of a game version without a checker (NoChecker), without starting a
  // process. Once the queue is full, a replay of
  // a user with fewer waiting takes the place of the newest of the user with the most.
  void check(std::string user, std::string replay, std::function<void(ReplayCheck)> done) override;
  // Not from inside a `done`: it waits for that one too.
  void drain() override;
  void stop() override;

  std::size_t workers() const { return workers_.size(); }
  // The current game version's checker.
  const std::string& checker() const { return default_program_; }
  const CheckerVersions& versions() const { return versions_; }

 private:
  struct Job {
    const std::string* program = nullptr;  // in versions_
    std::string replay;
    std::function<void(ReplayCheck)> done;
  };
  struct Refusal {
    std::function<void(ReplayCheck)> done;
    ReplayCheck check;
  };

  void work();
  void answer_refusals();
  void answer(const std::function<void(ReplayCheck)>& done, ReplayCheck check);
  void refuse_locked(std::function<void(ReplayCheck)> done, ReplayCheck check);

  std::string default_program_;
  CheckerVersions versions_;
  ProcessLaunch launch_;  // without its program, which each job names
  ProcessLimits limits_;
  int cancel_fd_ = -1;  // readable once the pool closes: running checks end at once

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  CheckQueue<Job> queue_;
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
