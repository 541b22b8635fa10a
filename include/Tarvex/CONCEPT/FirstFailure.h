#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <atomic>
#include <limits>
#include <mutex>

namespace Tarvex
{
  /// The failure of the lowest-numbered item of a parallel fill, so that the report is
  /// the first fault in the document at any thread count. Items after a failure may be
  /// skipped; items before it never are.
  class FirstFailure
  {
  public:
    bool skips(long item) const { return item > first_.load(std::memory_order_relaxed); }
    bool seen() const { return first_.load() != kNone; }
    /// Call inside the catch block: `describe` reads the exception in flight.
    template <typename Describe>
    void record(long item, Describe describe)
    {
      String text = describe();
      std::lock_guard<std::mutex> lock(mutex_);
      if (item >= first_.load()) return;
      first_.store(item);
      text_ = std::move(text);
    }
    String message() const
    {
      std::lock_guard<std::mutex> lock(mutex_);
      return text_;
    }

  private:
    static constexpr long kNone = std::numeric_limits<long>::max();
    std::atomic<long> first_{kNone};
    mutable std::mutex mutex_;
    String text_;
  };
}
