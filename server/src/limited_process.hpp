// One program run to its end in a child process of its own under hard limits: processor time,
// memory, no files written, few descriptors, a lower priority, its own process group, and a
// wall-clock deadline after which the whole group is killed. Its input comes on stdin, its
// output is read with a cap. Whatever happens the child is reaped before this returns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ak::server {

struct ProcessLimits {
  int cpu_seconds = 20;
  std::size_t memory_mib = 512;
  // Off: the resident memory is sampled instead, and the child killed past memory_mib.
  bool limit_address_space = true;
  int wall_seconds = 40;
  std::size_t max_output_bytes = 4096;  // stdout; past it the child is killed
  std::size_t max_error_bytes = 4096;   // stderr beyond this is read and dropped
  int max_open_files = 64;
  int nice = 10;  // added to the server's niceness: its own answers come first
};

struct ProcessRun {
  enum class End {
    Exited,         // exit_code holds
    Signalled,      // signal holds (SIGXCPU: the processor-time limit)
    TimedOut,       // killed at the wall-clock deadline
    OutputTooLong,  // killed for writing more than max_output_bytes
    OverMemory,     // killed for its resident memory (without an address-space limit)
    Cancelled,      // killed because the cancel descriptor became readable (or the watch failed: start_error)
    NotStarted,     // start_error says why
  };
  End end = End::NotStarted;
  int exit_code = 0;
  int signal = 0;
  std::string out;
  std::string err;
  double cpu_seconds = 0;
  std::size_t peak_rss_kib = 0;  // sampled, without an address-space limit
  std::string start_error;
};

struct ProcessLaunch {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;  // "NAME=value", the whole of it
};

// Runs launch with input on stdin. The call blocks until the child is reaped; cancel_fd, when
// not -1, ends the run early (killed) once it is readable.
ProcessRun run_limited(const ProcessLaunch& launch, std::string_view input, const ProcessLimits& limits,
                       int cancel_fd = -1);

}  // namespace ak::server
