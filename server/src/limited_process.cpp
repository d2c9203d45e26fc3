#include "limited_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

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
  Fd fd(::memfd_create("replay-check-input", MFD_CLOEXEC));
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

// Puts fd on target in the child. dup2 onto itself would keep close-on-exec set.
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

struct ChildSetup {
  int input, out, err, exec_error;
  rlimit cpu, memory, file_size, files, core;
  bool limit_address_space;
  int nice;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// Between fork and exec of a threaded process: async-signal-safe calls only, nothing that
// allocates or takes a lock.
[[noreturn]] void exec_child(const ChildSetup& s) {
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  if (!place(s.input, STDIN_FILENO) || !place(s.out, STDOUT_FILENO) || !place(s.err, STDERR_FILENO)) {
    int e = errno;
    [[maybe_unused]] ssize_t n = ::write(s.exec_error, &e, sizeof e);
    ::_exit(127);
  }
  // Whatever the server holds open (sockets, store files) stays out of the child.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::chdir("/");
  ::setrlimit(RLIMIT_CPU, &s.cpu);
  if (s.limit_address_space) ::setrlimit(RLIMIT_AS, &s.memory);
  ::setrlimit(RLIMIT_FSIZE, &s.file_size);
  ::setrlimit(RLIMIT_NOFILE, &s.files);
  ::setrlimit(RLIMIT_CORE, &s.core);
  // Relative to the server's own, as nice(1) does.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, 0);
  ::setpriority(PRIO_PROCESS, 0, std::min(19, (errno ? 0 : now) + s.nice));
  ::execve(s.program, s.argv, s.envp);
  int e = errno;
  [[maybe_unused]] ssize_t n = ::write(s.exec_error, &e, sizeof e);
  ::_exit(127);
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

}  // namespace

ProcessRun run_limited(const ProcessLaunch& launch, std::string_view input, const ProcessLimits& limits,
                       int cancel_fd) {
  ProcessRun run;
  Fd in = input_file(input, run.start_error);
  if (in.get() < 0) return run;
  Pipe out, err, exec_error;
  if (!make_pipe(out) || !make_pipe(err) || !make_pipe(exec_error)) {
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
  const ChildSetup setup{in.get(),        out.write.get(),
                         err.write.get(), exec_error.write.get(),
                         {cpu, cpu + 1},  {memory, memory},
                         {0, 0},          {files, files},
                         {0, 0},          limits.limit_address_space,
                         limits.nice,     arg_strings[0].c_str(),
                         argv.data(),     envp.data()};

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.start_error = errno_text("fork");
    return run;
  }
  if (pid == 0) exec_child(setup);

  // Also here, so the group exists before any kill of it, whoever runs first.
  ::setpgid(pid, pid);
  in.reset();
  out.write.reset();
  err.write.reset();
  exec_error.write.reset();
  auto kill_group = [pid] { ::kill(-pid, SIGKILL); };
  auto reap = [&] {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.peak_rss_kib = static_cast<std::size_t>(usage.ru_maxrss);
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

  // The exec either happens (the pipe closes with the exec) or its errno arrives.
  int exec_errno = 0;
  ssize_t got = 0;
  while ((got = ::read(exec_error.read.get(), &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  if (got == sizeof exec_errno) {
    reap();
    run.end = ProcessRun::End::NotStarted;
    run.start_error = "cannot run " + launch.program + ": " + std::strerror(exec_errno);
    return run;
  }

  // glibc 2.36's <sys/pidfd.h> declares it without C linkage, so the call goes direct.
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
    int ready = ::poll(fds, 4, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      run.end = ProcessRun::End::Cancelled;
      break;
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
