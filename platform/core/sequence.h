#pragma once
// Timed sequences: C++20 coroutines that the engine resumes frame after frame.
//
//   Sequence Blink() {
//     co_await WaitSeconds(0.5);   // 0 resumes on the next frame
//     co_await WaitWallSeconds(2); // the outside world's time: a server's back-off
//     co_await NextFrame();
//     Reply r = co_await request;  // any Async<T>
//   }
//
// A Sequence does nothing until it is started on a component; it can't be copied. One dropped
// without ever being started is a bug (its work silently never happens), so debug builds
// stop there; Discard() drops one on purpose.
//
// The rule for writing one:
// - A sequence started on its own component (StartSequence(Blink()) in a member) is a member
//   coroutine and may use `this` after every wait: the engine ends it with the component,
//   before the component goes, so it never resumes on a dead one.
// - Only a sequence handed to another component to run (a request started on the run-long
//   data holder, say) is static: it holds a Ref to what it works on and checks it after
//   every wait, since that one may be gone by then.
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "platform/core/async.h"
#include "platform/core/handle.h"

namespace ak {

struct Wake {
  enum class Kind { kNextFrame, kTime, kWallTime, kAsync };
  Kind kind = Kind::kNextFrame;
  int64_t frame = 0;  // frame of the suspension: nothing resumes in the frame it waited in
  double due = 0;     // game seconds, or wall-clock seconds for kWallTime
  std::shared_ptr<const AsyncStatus> op;
};

class [[nodiscard]] Sequence {
 public:
  struct promise_type {
    Wake wake;
    std::exception_ptr error;
    Sequence get_return_object() { return Sequence(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      CheckStarted();
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() {
    CheckStarted();
    Reset();
  }

  // Hands the coroutine over to the scheduler.
  Handle Release() { return std::exchange(h_, {}); }
  // Drops the sequence unstarted, on purpose: it never runs.
  void Discard() { Reset(); }

 private:
  explicit Sequence(Handle h) : h_(h) {}
  void CheckStarted() const {
#ifndef NDEBUG
    if (h_) {
      std::fputs("A timed sequence was dropped without ever being started (Discard() drops one on purpose)\n",
                 stderr);
      std::abort();
    }
#endif
  }
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

// Names a started sequence so it can be stopped; a finished one is simply not found.
struct SequenceHandle {
  Id id;
  friend bool operator==(SequenceHandle, SequenceHandle) = default;
};

// The frame number and time that waits are measured against.
int64_t CurrentFrame();
double CurrentTime();
double CurrentWallTime();

struct WaitSeconds {
  double seconds;
  explicit WaitSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const {
    h.promise().wake = Wake{Wake::Kind::kTime, CurrentFrame(), CurrentTime() + seconds, nullptr};
  }
  void await_resume() const noexcept {}
};

// A wait on the wall clock, headless too, where game time may run far faster: what waits
// for a server (a retry's back-off) waits as long as the server would see.
struct WaitWallSeconds {
  double seconds;
  explicit WaitWallSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const {
    h.promise().wake = Wake{Wake::Kind::kWallTime, CurrentFrame(), CurrentWallTime() + seconds, nullptr};
  }
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const {
    h.promise().wake = Wake{Wake::Kind::kNextFrame, CurrentFrame(), 0, nullptr};
  }
  void await_resume() const noexcept {}
};

template <class T>
struct AsyncAwaiter {
  Async<T> op;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) const {
    h.promise().wake = Wake{Wake::Kind::kAsync, CurrentFrame(), 0, op.Status()};
  }
  // A copy: the awaited operation may be a temporary that dies with the statement.
  T await_resume() const { return op.Value(); }
};

template <class T>
AsyncAwaiter<T> operator co_await(Async<T> op) {
  return AsyncAwaiter<T>{std::move(op)};
}

}  // namespace ak
