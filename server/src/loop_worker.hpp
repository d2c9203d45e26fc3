// A thread at the side of one I/O loop for the loop's store work that never waits: a known
// user's login check (a read) and handing an upload to the store's writer. Jobs queue while it works, so
// under load one wake-up serves a whole batch, and the answers of a batch go back to the loop in a single
// post instead of waking the loop once per answer. Handing every request to one shared pool of many threads
// cost two wake-ups of a sleeping thread per request, which was most of the server's time.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ak::server {

class LoopWorker {
 public:
  // Runs on the worker; returns what to run on the loop afterwards (empty: nothing).
  using Job = std::function<std::function<void()>()>;

  // Made before each batch and dropped once its jobs have run: the store's shared read
  // transaction, say. May be empty, and may return nothing.
  using BatchScope = std::function<std::shared_ptr<void>()>;

  LoopWorker(boost::asio::io_context& loop, BatchScope scope)
      : loop_(loop), scope_(std::move(scope)), thread_([this] { run(); }) {}

  // Runs what is still queued, then ends the thread.
  ~LoopWorker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  LoopWorker(const LoopWorker&) = delete;
  LoopWorker& operator=(const LoopWorker&) = delete;

  // From the loop's thread. The loop keeps running until the job's answer is back on it.
  void submit(Job job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(job), boost::asio::make_work_guard(loop_)});
    }
    // The wake-up waits for the loop's other ready connections, so their requests join the
    // same batch: one wake-up for the lot.
    if (wake_posted_) return;
    wake_posted_ = true;
    boost::asio::post(loop_, [this] {
      wake_posted_ = false;
      bool was_idle;
      {
        std::lock_guard lock(mutex_);
        was_idle = idle_;
      }
      // A busy worker takes the jobs with its next batch: no wake-up needed.
      if (was_idle) wake_.notify_one();
    });
  }

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  struct Queued {
    Job job;
    Guard guard;
  };

  void run() {
    std::vector<Queued> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        idle_ = true;
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        idle_ = false;
        if (queue_.empty()) return;  // stopping with nothing left
        batch.swap(queue_);
      }
      auto answers = std::make_shared<std::vector<std::function<void()>>>();
      answers->reserve(batch.size());
      {
        auto scope = scope_ ? scope_() : nullptr;
        for (auto& q : batch)
          if (auto answer = q.job()) answers->push_back(std::move(answer));
      }
      if (!answers->empty())
        boost::asio::post(loop_, [answers] {
          for (auto& answer : *answers) answer();
        });
      // After the post: until then these keep the loop from running out of work.
      batch.clear();
    }
  }

  boost::asio::io_context& loop_;
  BatchScope scope_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Queued> queue_;
  bool idle_ = false;
  bool wake_posted_ = false;  // only the loop's thread touches it
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace ak::server
