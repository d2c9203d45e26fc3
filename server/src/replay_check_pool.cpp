/*
 * Runs each replay through the checker program in a child process and hands the verdict to the
 * caller's handler. check() either queues a job for the workers or puts a refusal on a second
 * list, which a separate thread answers, so the caller's thread never runs a handler. One mutex
 * guards both lists, the count of unanswered checks and the closing flags. Closing goes in steps:
 * stop, join the workers, then let the refusal thread empty its list and end.
 */
#include "replay_check_pool.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "checker_answer.hpp"

#ifndef AK_SERVER_DEFAULT_CHECKER
#define AK_SERVER_DEFAULT_CHECKER "agekeeper-replay-check"
#endif

namespace ak::server {
namespace {

constexpr const char* kCheckerName = "agekeeper-replay-check";

// The checker gets nothing of the server's environment (no HOME, no XDG folders to find), only
// a search path for what it may start and the sanitizers' options of a test build.
std::vector<std::string> checker_environment() {
  std::vector<std::string> env{"PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

std::size_t default_workers() {
  // hardware_concurrency may be 0 when unknown, and one core halves to 0, so at least one worker
  // is kept; 8 threads give 4.
  return std::max(1u, std::thread::hardware_concurrency() / 2);
}

ReplayCheck answer_of(ReplayCheck::Outcome outcome, std::string reason) {
  ReplayCheck c;
  c.outcome = outcome;
  c.reason = std::move(reason);
  return c;
}

ReplayCheck not_checked(std::string reason) {
  return answer_of(ReplayCheck::Outcome::NotChecked, std::move(reason));
}

}  // namespace

std::string default_checker_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / kCheckerName;
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
  }
  // Reached when the link cannot be read as well as when no checker lies beside the executable.
  return AK_SERVER_DEFAULT_CHECKER;
}

ReplayCheckPool::ReplayCheckPool(const ReplayChecking& options, const std::string& tables_dir)
    : default_program_(options.checker.empty() ? default_checker_path() : options.checker),
      versions_(options, default_program_),
      queue_(options.queue) {
  std::error_code ec;
  auto tables = std::filesystem::absolute(tables_dir, ec);
  launch_.args = {"--tables", ec ? tables_dir : tables.string()};
  launch_.environment = checker_environment();
  limits_.cpu_seconds = options.cpu_seconds;
  limits_.memory_mib = options.memory_mib;
  limits_.limit_address_space = options.limit_address_space;
  limits_.wall_seconds = options.wall_seconds;
  cancel_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const std::size_t n = options.workers ? options.workers : default_workers();
  // The threads read launch_, limits_ and cancel_fd_ without the lock, so these are set before the
  // first one starts and left alone afterwards.
  for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
  refusals_ = std::thread([this] { answer_refusals(); });
}

ReplayCheckPool::~ReplayCheckPool() {
  stop();
  for (std::thread& t : workers_) t.join();
  {
    // A verdict's handler may still have offered a replay: it is refused before the end.
    std::lock_guard lock(mutex_);
    workers_joined_ = true;
  }
  work_ready_.notify_all();
  refusals_.join();
  // Closed only after the joins, since the workers hand this descriptor to run_limited.
  if (cancel_fd_ >= 0) ::close(cancel_fd_);
}

void ReplayCheckPool::stop() {
  {
    std::lock_guard lock(mutex_);
    // The destructor calls stop() again after an explicit one; the second call has nothing left to
    // do.
    if (stopping_) return;
    stopping_ = true;
    // These jobs were counted in unanswered_ when check() took them, so moving them to the
    // refusals leaves the count alone.
    for (Job& job : queue_.take_all())
      refused_.push_back({std::move(job.done), not_checked("shutting down")});
  }
  // Stays readable: a check that starts after this ends at once too.
  if (cancel_fd_ >= 0) {
    // An eventfd takes eight-byte writes, hence the fixed-width type.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(cancel_fd_, &one, sizeof one);
  }
  work_ready_.notify_all();
}

// The caller holds mutex_, has counted the check in unanswered_ and wakes work_ready_ afterwards.
void ReplayCheckPool::refuse_locked(std::function<void(ReplayCheck)> done, ReplayCheck check) {
  refused_.push_back({std::move(done), std::move(check)});
}

void ReplayCheckPool::check(std::string user, std::string replay, std::function<void(ReplayCheck)> done) {
  // A head that names no version goes to the current checker, whose reader says what is wrong.
  auto version = replay_game_version(replay);
  const std::string* program = versions_.find(version ? *version : current_game_version());
  {
    std::lock_guard lock(mutex_);
    ++unanswered_;
    // Without the eventfd a running check could not be cut short at shutdown, so none is started.
    if (stopping_ || cancel_fd_ < 0) {
      refuse_locked(std::move(done),
                    not_checked(stopping_ ? "shutting down" : "the checker cannot run (eventfd)"));
    } else if (!program) {
      refuse_locked(std::move(done),
                    answer_of(ReplayCheck::Outcome::NoChecker, "no checker for game version " + *version));
    } else if (auto out = queue_.push(user, Job{program, std::move(replay), std::move(done)})) {
      // The job handed back may be another user's, displaced by this one; its own handler gets the
      // refusal.
      refuse_locked(std::move(out->done), not_checked("checking queue full"));
    }
  }
  // Workers and the refusal thread wait on the same condition, so waking just one could wake the
  // wrong one.
  work_ready_.notify_all();
}

void ReplayCheckPool::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return unanswered_ == 0; });
}

// Runs the handler without the lock, so it may call check() itself. The count drops only after the
// handler returns: drain() thus covers handlers too, and a check offered from inside one is
// counted before this one is taken off.
void ReplayCheckPool::answer(const std::function<void(ReplayCheck)>& done, ReplayCheck check) {
  try {
    done(std::move(check));
  } catch (const std::exception& e) {
    // The caller's fault, but a worker must outlive it.
    std::fprintf(stderr, "agekeeper-server: a replay verdict's handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "agekeeper-server: a replay verdict's handler failed\n");
  }
  std::lock_guard lock(mutex_);
  if (--unanswered_ == 0) idle_.notify_all();
}

void ReplayCheckPool::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means the pool is stopping, as the wait ends otherwise only with a job
      // to take.
      if (queue_.empty()) return;
      job = std::move(*queue_.pop());
    }
    ProcessLaunch launch = launch_;
    launch.program = *job.program;
    ProcessRun run = run_limited(launch, job.replay, limits_, cancel_fd_);
    // Lets go of the replay's bytes before the handler runs, which may take a while.
    job.replay = {};
    answer(job.done, verdict_of(run, limits_));
  }
}

void ReplayCheckPool::answer_refusals() {
  for (;;) {
    Refusal refusal;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return workers_joined_ || !refused_.empty(); });
      // Ends only once the workers are joined and the list is empty, so refusals made during
      // closing are still answered.
      if (refused_.empty()) return;
      refusal = std::move(refused_.front());
      refused_.pop_front();
    }
    answer(refusal.done, std::move(refusal.check));
  }
}

}  // namespace ak::server
