/*
 * Shares one job's bands between a fixed set of threads and the caller. Run publishes the job
 * under the mutex and raises round_, which wakes the helpers; all then draw band numbers from one
 * counter until they run out. The job, counter and busy count are shared, so one Run must return
 * before another starts.
 */
#include "platform/render/band_workers.h"

namespace ak {

BandWorkers::BandWorkers(int helpers) {
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BandWorkers::TakeBands() {
  // With 3 bands the counter hands out 0, 1 and 2; a thread that draws 3 or more stops.
  for (int band = next_.fetch_add(1); band < bands_; band = next_.fetch_add(1)) (*job_)(band);
}

void BandWorkers::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
    }
    TakeBands();
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void BandWorkers::Run(int bands, const std::function<void(int)>& job) {
  if (bands <= 0) return;
  if (threads_.empty() || bands == 1) {
    for (int band = 0; band < bands; ++band) job(band);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    bands_ = bands;
    next_.store(0);
    busy_ = static_cast<int>(threads_.size());
    ++round_;
  }
  wake_.notify_all();
  TakeBands();
  // Every helper checks in before the job goes out of scope, even one that found no band.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

}  // namespace ak
