#pragma once
// One sender of a kind of kept upload at a time: two would both send the oldest one before
// either forgets it. The flag is the sender kind's own; the guard holds it for a sender's life.
namespace ak {

class OneSender {
 public:
  explicit OneSender(bool& busy) : busy_(busy) { busy_ = true; }
  ~OneSender() { busy_ = false; }
  OneSender(const OneSender&) = delete;
  OneSender& operator=(const OneSender&) = delete;

 private:
  bool& busy_;
};

}  // namespace ak
