#pragma once
// An operation that finishes on a later frame (a web request, a scene load). The producer
// completes it; a timed sequence can co_await it and resumes on a frame after it is done.
#include <memory>
#include <optional>
#include <utility>

namespace ak {

struct AsyncStatus {
  bool done = false;
  float progress = 0;
};

template <class T>
class Async {
 public:
  Async() : s_(std::make_shared<State>()) {}

  bool Done() const { return s_->done; }
  float Progress() const { return s_->progress; }
  // Valid once Done().
  const T& Value() const { return *s_->value; }

  void SetProgress(float p) { s_->progress = p; }
  void Complete(T value) {
    s_->value = std::move(value);
    s_->progress = 1;
    s_->done = true;
  }

  std::shared_ptr<const AsyncStatus> Status() const { return s_; }

 private:
  struct State : AsyncStatus {
    std::optional<T> value;
  };
  std::shared_ptr<State> s_;
};

}  // namespace ak
