#pragma once
// A program run as a process of its own from a test, with the environment it is given and its
// output in files. The process never outlives this object: whatever the test does, the
// destructor kills it and waits for it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ak::test {

class ChildProcess {
 public:
  struct Launch {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::vector<std::string> environment;  // "NAME=value", the whole environment
    std::filesystem::path stdoutFile;
    std::filesystem::path stderrFile;
  };

  explicit ChildProcess(const Launch& launch) {
    std::vector<std::string> argStrings{launch.program.string()};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envStrings = launch.environment;
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string out = launch.stdoutFile.string();
    const std::string err = launch.stderrFile.string();
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&pid_, argStrings[0].c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (failed) {
      pid_ = -1;
      error_ = "cannot start " + argStrings[0] + ": " + std::strerror(failed);
    }
  }
  ~ChildProcess() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // For reading the running process's /proc entries; -1 when it did not start.
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }
  bool Running() {
    if (Started() && !status_) Reap(false);
    return Started() && !status_;
  }

  // The exit code (128 + the signal for a killed process), or nothing while it still runs
  // at the deadline.
  std::optional<int> WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  // Asks the process to end (SIGTERM) and waits; one that ignores the request is killed.
  std::optional<int> Stop(std::chrono::milliseconds grace) {
    if (Running()) ::kill(pid_, SIGTERM);
    if (auto code = WaitFor(grace)) return code;
    ::kill(pid_, SIGKILL);
    Reap(true);
    return std::nullopt;
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  void Reap(bool block) {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string error_;
};

}  // namespace ak::test
