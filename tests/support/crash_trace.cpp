// A test process that dies of a signal prints where, with the names of the shared libraries'
// functions: a crash that happens once in thousands of runs is then a lead, not a mystery.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

// The sanitizers print their own, better reports.
#if !defined(__SANITIZE_ADDRESS__)

namespace {

void WriteText(const char* text) {
  const size_t n = std::strlen(text);
  if (::write(STDERR_FILENO, text, n) < 0) return;
}

void OnCrash(int signal) {
  char line[512];
  std::snprintf(line, sizeof line, "\n*** test process got signal %d (%s); stack:\n", signal,
                strsignal(signal));
  WriteText(line);
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const char* object = "?";
    const char* symbol = "?";
    unsigned long offset = 0;
    if (::dladdr(frames[i], &info) != 0) {
      if (info.dli_fname) object = info.dli_fname;
      if (info.dli_sname) symbol = info.dli_sname;
      offset = reinterpret_cast<unsigned long>(frames[i]) - reinterpret_cast<unsigned long>(info.dli_fbase);
    }
    std::snprintf(line, sizeof line, "  #%d %s(+0x%lx) %s\n", i, object, offset, symbol);
    WriteText(line);
  }
  // Die of the same signal, so the runner reports it as it was.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

struct CrashTrace {
  CrashTrace() {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(s, OnCrash);
  }
};

const CrashTrace crashTrace;

}  // namespace

#endif
