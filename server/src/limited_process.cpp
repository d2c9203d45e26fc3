#include "limited_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ak::server {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return true;
}

std::string errno_text(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The input as a sealed in-memory file: the child reads it at its own pace and the parent
// never has to feed a pipe while it watches the outputs.
Fd input_file(std::string_view input, std::string& error) {
  Fd fd(::memfd_create("replay-check-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) {
    error = errno_text("memfd_create");
    return Fd();
  }
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fd.get(), input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errno_text("writing the input");
      return Fd();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0) {
    error = errno_text("sealing the input");
    return Fd();
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    error = errno_text("lseek");
    return Fd();
  }
  return fd;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct ChildSetup {
  int input, out, err;
  rlimit cpu, memory, file_size, files, core;
  bool limit_address_space;
  int nice;
  const char* program;
  char* const* argv;
  char* const* envp;
  // Written by the child, read once it has gone: it shares this memory until its exec.
  volatile int failed_errno;
};

// The kernel's own sigaction, for the raw call.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// What the child runs between the clone and its exec; see exec_child.
#define AK_CHILD __attribute__((no_sanitize("address", "undefined")))

AK_CHILD long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return ::syscall(number, a, b, c, d);
}

// Puts fd on target. dup3 refuses fd == target, where close-on-exec must be cleared instead.
AK_CHILD bool place(int fd, int target) {
  if (fd == target) return sys(SYS_fcntl, fd, F_SETFD, 0) == 0;
  return sys(SYS_dup3, fd, target, 0) == target;
}

AK_CHILD void limit(int resource, const rlimit& r) {
  sys(SYS_prlimit64, 0, resource, reinterpret_cast<long>(&r), 0);
}

AK_CHILD int fail(ChildSetup& s) {
  s.failed_errno = errno ? errno : EINVAL;
  sys(SYS_exit, 127);
  return 127;
}

// The child, from the clone to its exec. It runs in the parent's memory (the parent's thread
// waits meanwhile), so it makes raw system calls only: no allocation, no lock, no libc
// wrapper a sanitizer intercepts, nothing written but its own stack, failed_errno and the
// waiting thread's errno. All signals stay blocked until the handlers are the defaults again.
AK_CHILD int exec_child(void* arg) {
  ChildSetup& s = *static_cast<ChildSetup*>(arg);
  sys(SYS_setpgid, 0, 0);
  KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (long sig = 1; sig <= 64; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, 8);
  }
  if (!place(s.input, STDIN_FILENO) || !place(s.out, STDOUT_FILENO) || !place(s.err, STDERR_FILENO))
    return fail(s);
  // Whatever the server holds open (sockets, store files) stays out of the child.
  sys(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
  sys(SYS_chdir, reinterpret_cast<long>("/"));
  limit(RLIMIT_CPU, s.cpu);
  if (s.limit_address_space) limit(RLIMIT_AS, s.memory);
  limit(RLIMIT_FSIZE, s.file_size);
  limit(RLIMIT_NOFILE, s.files);
  limit(RLIMIT_CORE, s.core);
  // Relative to the server's own, as nice(1) does; the raw call answers 20 - niceness.
  const long now = 20 - sys(SYS_getpriority, PRIO_PROCESS, 0);
  const long niceness = now + s.nice < 19 ? now + s.nice : 19;
  sys(SYS_setpriority, PRIO_PROCESS, 0, niceness);
  const std::uint64_t none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, 8);
  sys(SYS_execve, reinterpret_cast<long>(s.program), reinterpret_cast<long>(s.argv),
      reinterpret_cast<long>(s.envp));
  return fail(s);
}

#undef AK_CHILD

// Starts the child as vfork does: it shares the parent's memory until its exec, so nothing of
// the parent is copied. A fork would copy the page tables of a server under load and make
// every write of its threads fault until the exec; at a few checks a second that is
// most of its answers' time.
pid_t spawn(ChildSetup& setup, std::string& error) {
  constexpr std::size_t kStack = 256 << 10;
  std::unique_ptr<char[]> stack(new char[kStack]);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(exec_child, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int clone_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) error = std::string("clone: ") + std::strerror(clone_errno);
  return pid;
}

// Reads what is there now, keeping at most one byte past `keep` (so the caller can tell the
// output ran over) and dropping the rest. A few reads at most, so a child that writes without
// end cannot hold the caller past its deadline. False at end of file or error.
bool read_some(int fd, std::string& into, std::size_t keep) {
  char buf[4096];
  for (int reads = 0; reads < 16; ++reads) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    const std::size_t room = keep + 1 > into.size() ? keep + 1 - into.size() : 0;
    into.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  return true;
}

// The child's resident memory now, in KiB; 0 when it cannot be read. (Its rusage peak is no
// use: a child started as vfork does carries the parent's peak from before its exec.)
std::size_t resident_kib(pid_t pid) {
  Fd fd(::open(("/proc/" + std::to_string(pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  char buf[128];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace

ProcessRun run_limited(const ProcessLaunch& launch, std::string_view input, const ProcessLimits& limits,
                       int cancel_fd) {
  ProcessRun run;
  Fd in = input_file(input, run.start_error);
  if (in.get() < 0) return run;
  Pipe out, err;
  if (!make_pipe(out) || !make_pipe(err)) {
    run.start_error = errno_text("pipe2");
    return run;
  }
  for (Fd* fd : {&out.read, &err.read}) ::fcntl(fd->get(), F_SETFL, O_NONBLOCK);

  std::vector<std::string> arg_strings{launch.program};
  arg_strings.insert(arg_strings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_strings = launch.environment;
  std::vector<char*> argv = pointers(arg_strings);
  std::vector<char*> envp = pointers(env_strings);
  const auto cpu = static_cast<rlim_t>(limits.cpu_seconds);
  const auto memory = static_cast<rlim_t>(limits.memory_mib) << 20;
  const auto files = static_cast<rlim_t>(limits.max_open_files);
  // SIGXCPU at the soft limit; the hard one a second later kills a child that catches it.
  ChildSetup setup{in.get(),
                   out.write.get(),
                   err.write.get(),
                   {cpu, cpu + 1},
                   {memory, memory},
                   {0, 0},
                   {files, files},
                   {0, 0},
                   limits.limit_address_space,
                   limits.nice,
                   arg_strings[0].c_str(),
                   argv.data(),
                   envp.data(),
                   0};

  const auto started = std::chrono::steady_clock::now();
  // Back here once the child has exec'd or failed to.
  const pid_t pid = spawn(setup, run.start_error);
  if (pid < 0) return run;
  in.reset();
  out.write.reset();
  err.write.reset();
  auto kill_group = [pid] { ::kill(-pid, SIGKILL); };
  auto reap = [&] {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (run.end == ProcessRun::End::NotStarted) {
      if (WIFEXITED(status)) {
        run.end = ProcessRun::End::Exited;
        run.exit_code = WEXITSTATUS(status);
      } else {
        run.end = ProcessRun::End::Signalled;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
    }
  };
  if (setup.failed_errno != 0) {
    const int failed = setup.failed_errno;
    reap();
    run.end = ProcessRun::End::NotStarted;
    run.start_error = "cannot run " + launch.program + ": " + std::strerror(failed);
    return run;
  }

  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() < 0) {
    run.start_error = errno_text("pidfd_open");
    kill_group();
    reap();
    run.end = ProcessRun::End::NotStarted;
    return run;
  }

  const auto deadline = started + std::chrono::seconds(limits.wall_seconds);
  bool out_open = true, err_open = true;
  for (;;) {
    pollfd fds[4] = {{out_open ? out.read.get() : -1, POLLIN, 0},
                     {err_open ? err.read.get() : -1, POLLIN, 0},
                     {pidfd.get(), POLLIN, 0},
                     {cancel_fd, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.end = ProcessRun::End::TimedOut;
      break;
    }
    // Without an address-space limit the resident memory is looked at this often.
    constexpr int kSampleMs = 20;
    int wait_ms = static_cast<int>(left.count()) + 1;
    if (!limits.limit_address_space) wait_ms = std::min(wait_ms, kSampleMs);
    int ready = ::poll(fds, 4, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      run.end = ProcessRun::End::Cancelled;
      run.start_error = errno_text("poll");
      break;
    }
    if (!limits.limit_address_space) {
      run.peak_rss_kib = std::max(run.peak_rss_kib, resident_kib(pid));
      if (run.peak_rss_kib > limits.memory_mib * 1024) {
        run.end = ProcessRun::End::OverMemory;
        break;
      }
    }
    if (fds[0].revents) out_open = read_some(out.read.get(), run.out, limits.max_output_bytes);
    if (fds[1].revents) err_open = read_some(err.read.get(), run.err, limits.max_error_bytes);
    if (run.out.size() > limits.max_output_bytes) {
      run.out.resize(limits.max_output_bytes);
      run.end = ProcessRun::End::OutputTooLong;
      break;
    }
    if (run.err.size() > limits.max_error_bytes) run.err.resize(limits.max_error_bytes);
    if (fds[2].revents) {
      // Ended; what it wrote before is in the pipes. A descendant may hold them open, so
      // read what is there rather than wait for their end.
      if (out_open) read_some(out.read.get(), run.out, limits.max_output_bytes);
      if (err_open) read_some(err.read.get(), run.err, limits.max_error_bytes);
      if (run.out.size() > limits.max_output_bytes) {
        run.out.resize(limits.max_output_bytes);
        run.end = ProcessRun::End::OutputTooLong;
      }
      if (run.err.size() > limits.max_error_bytes) run.err.resize(limits.max_error_bytes);
      break;
    }
    if (fds[3].revents) {
      run.end = ProcessRun::End::Cancelled;
      break;
    }
  }
  // The whole group goes, also what the child left running; the unreaped leader keeps the
  // group's id from being taken by anyone else meanwhile.
  kill_group();
  reap();
  return run;
}

}  // namespace ak::server
