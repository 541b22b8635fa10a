/*
 * Hands out consecutive blocks from a caller-supplied encoder, so that one block can be encoded
 * while the consumer works on an earlier one. With a helper thread, produce_() fills a queue and
 * next() drains it; both share the queue, the stored failure and the stop flag under one mutex and
 * wake each other through one condition variable. Without the thread, next() runs the encoder
 * itself.
 */
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Blocks of encoded arrays in order, produced on a helper thread up to two blocks ahead
  /// (or on the calling thread when `ahead` is false). An encoding error reaches next().
  template <typename EncodedT>
  class BlockPipeline
  {
  public:
    using Block = std::vector<EncodedT>;
    using Encoder = std::function<Block(std::size_t first)>;

    BlockPipeline(std::size_t items, std::size_t block, Encoder encoder, bool ahead)
        : items_(items), block_(block), encoder_(std::move(encoder))
    {
      // Started in the body, once the members produce_() uses are constructed. A single block
      // needs no thread: 4 items in blocks of 4 are encoded by next().
      if (ahead && items > block) helper_ = std::thread([this] { produce_(); });
    }

    ~BlockPipeline()
    {
      if (!helper_.joinable()) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      // The join keeps the members alive until the helper is done; a block being encoded is
      // finished first.
      helper_.join();
    }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    /// The next block; call once per block, in order.
    Block next()
    {
      if (!helper_.joinable())
      {
        Block block = encoder_(next_first_);
        next_first_ += block_;
        return block;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
      // Blocks queued before a failure are handed out first; the failure stays set, so a later
      // call throws it again.
      if (ready_.empty()) std::rethrow_exception(failure_);
      Block block = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      return block;
    }

  private:
    void produce_()
    {
      for (std::size_t first = 0; first < items_; first += block_)
      {
        Block block;
        try
        {
          block = encoder_(first);
        }
        catch (...)
        {
          std::lock_guard<std::mutex> lock(mutex_);
          failure_ = std::current_exception();
          changed_.notify_all();
          return;
        }
        // Locked only after encoding, so next() can take blocks meanwhile.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_.size() < 2 || stop_; });
        if (stop_) return;
        ready_.push_back(std::move(block));
        changed_.notify_all();
      }
    }

    std::size_t items_;
    std::size_t block_;
    Encoder encoder_;
    std::size_t next_first_ = 0;
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> ready_;
    std::exception_ptr failure_;
    bool stop_ = false;
  };
}
