/*
 * Runs a job for the indices 0 to count - 1 on the calling thread plus helper threads, which draw
 * indices from a shared atomic counter.
 */
#include <Tarvex/CONCEPT/ParallelFor.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Tarvex
{
  void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& job)
  {
    // The caller works too: count 10 with 4 threads gives 3 helpers, and count 0 gives none.
    const std::size_t helpers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> team;
    team.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) team.emplace_back(work);
    work();
    for (std::thread& thread : team) thread.join();
  }
}
