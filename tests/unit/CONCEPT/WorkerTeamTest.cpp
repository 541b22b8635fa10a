/*
 * Checks that a WorkerTeam runs each item of a job once, for several job sizes in a row on the
 * same team and also without helpers.
 */
#include <Tarvex/CONCEPT/WorkerTeam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace Tarvex;

TEST(WorkerTeam, RunsEveryItemOfEachJobOnceForAnyTeamSize)
{
  for (std::size_t helpers : {0u, 1u, 3u, 16u})
  {
    WorkerTeam team(helpers);
    for (std::size_t count : {0u, 1u, 5u, 2000u})
    {
      std::vector<std::atomic<int>> calls(count);
      team.start(count, [&](std::size_t i) { ++calls[i]; });
      team.wait();
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(calls[i].load(), 1) << i << " of " << count << ", " << helpers << " helpers";
    }
  }
}

TEST(WorkerTeam, WaitWithoutJobAndDestructionDuringJobFinishTheWork)
{
  std::atomic<int> calls{0};
  {
    WorkerTeam team(2);
    team.wait();
    // No wait follows, so the destructor at the end of the block has to finish all 100 calls.
    team.start(100, [&](std::size_t) { ++calls; });
  }
  EXPECT_EQ(calls.load(), 100);
}
