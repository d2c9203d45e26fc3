// Work that one I/O loop gathers during a turn and does at its end, on the loop's own thread.
// The login checks of a turn share one read of the store this way, and nothing crosses to
// another thread and back: a hand-over cost a wake-up of each side per batch, which was most
// of what a login check cost once its read was shared.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ak::server {

class TurnBatch {
 public:
  // shared: the reads of the batch share one read of the store, which began without waiting;
  // otherwise the store would have had to wait, and the job must read elsewhere.
  using Job = std::function<void(bool shared)>;
  // Opens the shared read for a batch, or returns nothing when that cannot be done at once.
  using OpenRead = std::function<std::shared_ptr<void>()>;

  TurnBatch(boost::asio::io_context& loop, OpenRead open_read)
      : loop_(loop), open_read_(std::move(open_read)) {}

  TurnBatch(const TurnBatch&) = delete;
  TurnBatch& operator=(const TurnBatch&) = delete;

  // From the loop's thread only.
  void submit(Job job) {
    queue_.push_back(std::move(job));
    if (queue_.size() > 1) return;
    // Posted behind the handlers the loop already has ready, so the requests of every
    // connection that became readable in this turn join the batch.
    boost::asio::post(loop_, [this] { run(); });
  }

 private:
  void run() {
    std::vector<Job> batch;
    batch.swap(queue_);
    auto read = open_read_ ? open_read_() : nullptr;
    for (auto& job : batch) job(read != nullptr);
  }

  boost::asio::io_context& loop_;
  OpenRead open_read_;
  std::vector<Job> queue_;
};

}  // namespace ak::server
