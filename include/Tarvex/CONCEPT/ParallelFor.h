#pragma once

#include <cstddef>
#include <functional>

namespace Tarvex
{
  /// Calls `job(i)` for every i in [0, count) on up to `threads` threads (the caller is one of
  /// them) and returns when all calls are done. The helper threads live only for the call, so
  /// nothing waits or spins between calls; items are handed out one at a time. `job` must not
  /// throw (catch inside and record, e.g. in a FirstFailure).
  void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& job);
}
