/*
 * Checks that a BlockPipeline returns blocks in order, passes on errors at the right block and
 * limits how far its helper works ahead. The pipeline gets a function that makes the block
 * starting at a given item, and `next` returns one block per call, with the work done on the
 * caller or ahead of it.
 */
#include <Tarvex/CONCEPT/BlockPipeline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

using namespace Tarvex;

namespace
{
  constexpr std::size_t kBlock = 3;

  /// The items first .. first + kBlock - 1 that are below `items`.
  std::vector<std::size_t> itemsFrom(std::size_t first, std::size_t items)
  {
    // Shortens the last block: with 7 items the one starting at 6 holds a single item. `first`
    // must not exceed `items`, as the unsigned difference would wrap around.
    std::vector<std::size_t> block(std::min(kBlock, items - first));
    std::iota(block.begin(), block.end(), first);
    return block;
  }
}

TEST(BlockPipeline, BlocksArriveInOrderWithAndWithoutTheHelper)
{
  for (bool ahead : {false, true})
  {
    for (std::size_t items : {1u, 3u, 7u, 200u})
    {
      BlockPipeline<std::size_t> pipeline(items, kBlock, [items](std::size_t first) { return itemsFrom(first, items); },
                                          ahead);
      std::vector<std::size_t> all;
      for (std::size_t first = 0; first < items; first += kBlock)
      {
        const std::vector<std::size_t> block = pipeline.next();
        all.insert(all.end(), block.begin(), block.end());
      }
      std::vector<std::size_t> expected(items);
      std::iota(expected.begin(), expected.end(), 0u);
      EXPECT_EQ(all, expected) << items << " items, " << (ahead ? "ahead" : "on the caller");
    }
  }
}

TEST(BlockPipeline, AnEncodingErrorReachesNextAfterTheBlocksBeforeIt)
{
  for (bool ahead : {false, true})
  {
    BlockPipeline<std::size_t> pipeline(12, kBlock, [](std::size_t first) {
      // The third block fails, and the two before it must still arrive, even if the helper met the
      // error earlier.
      if (first == 6) throw std::runtime_error("block 3 fails");
      return itemsFrom(first, 12);
    }, ahead);
    EXPECT_EQ(pipeline.next().front(), 0u);
    EXPECT_EQ(pipeline.next().front(), 3u);
    EXPECT_THROW(pipeline.next(), std::runtime_error) << (ahead ? "ahead" : "on the caller");
  }
}

TEST(BlockPipeline, TheHelperStaysAtMostTwoBlocksAheadAndStopsWithThePipeline)
{
  // Atomic because the helper may count while the caller reads, and declared outside the block so
  // that it outlives the pipeline.
  std::atomic<std::size_t> encoded{0};
  {
    BlockPipeline<std::size_t> pipeline(1000, 1, [&](std::size_t first) {
      ++encoded;
      return std::vector<std::size_t>{first};
    }, true);
    EXPECT_EQ(pipeline.next().front(), 0u);
    EXPECT_EQ(pipeline.next().front(), 1u);
  }
  // Two blocks taken, two ready and at most one more being encoded when the pipeline went.
  EXPECT_LE(encoded.load(), 5u);
}
