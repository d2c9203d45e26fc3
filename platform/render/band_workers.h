#pragma once
// A few threads that share out the bands of one job: the software renderer's frame is
// drawn band by band, each band's rows by one thread in drawing order, so the picture is
// the same however many threads draw it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ak {

class BandWorkers {
 public:
  // `helpers` threads besides the caller's; 0 runs every band on the caller.
  explicit BandWorkers(int helpers);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // Runs job(band) for each band in [0, bands), each exactly once, and returns when all
  // have run. The caller takes bands too.
  void Run(int bands, const std::function<void(int)>& job);
  int Helpers() const { return static_cast<int>(threads_.size()); }

 private:
  void Work();
  void TakeBands();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;
  uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ak
