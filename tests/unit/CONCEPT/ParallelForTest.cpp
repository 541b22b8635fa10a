/*
 * Checks with one atomic counter per index that parallelFor calls its function once for each item,
 * including empty ranges, thread count 0 and more threads than items.
 */
#include <Tarvex/CONCEPT/ParallelFor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Tarvex;

TEST(ParallelFor, CallsEveryItemOnceForAnyThreadCount)
{
  for (std::size_t count : {0u, 1u, 3u, 1000u})
  {
    for (int threads : {0, 1, 2, 8, 64})
    {
      std::vector<std::atomic<int>> calls(count);
      parallelFor(count, threads, [&](std::size_t i) { ++calls[i]; });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i << " of " << count << ", " << threads;
    }
  }
}
