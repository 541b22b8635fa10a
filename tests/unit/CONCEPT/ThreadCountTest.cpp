#include <Tarvex/CONCEPT/ThreadCount.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <sys/wait.h>

using namespace Tarvex;

namespace
{
  /// Ends the process with its thread count as exit code, OMP_NUM_THREADS being `text` (unset
  /// for null). Run in a fresh process each: the environment is read once per process.
  [[noreturn]] void exitWithThreadCount(const char* text, int chosen = 0)
  {
    if (text != nullptr) ::setenv("OMP_NUM_THREADS", text, 1);
    else ::unsetenv("OMP_NUM_THREADS");
    setThreadCount(chosen);
    std::exit(std::min(threadCount(), 255));
  }
}

TEST(ThreadCount, FollowsTheFirstNumberOfOmpNumThreadsUnlessACountIsSet)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, int> numbers[] = {{"3", 3}, {" 5 ", 5}, {"6,2", 6}, {"1", 1}};
  for (const auto& [text, expected] : numbers)
  {
    EXPECT_EXIT(exitWithThreadCount(text), testing::ExitedWithCode(expected), "") << "'" << text << "'";
  }
  EXPECT_EXIT(exitWithThreadCount("3", 7), testing::ExitedWithCode(7), "") << "a set count wins";

  // Without a usable number: the processors the process may run on, as without the variable.
  int processors = 0;
  EXPECT_EXIT(exitWithThreadCount(nullptr), [&](int status) {
    processors = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return processors > 0;
  }, "");
  for (const char* text : {"", "0", "-2", "many", "4x", "99999999999999999999"})
  {
    EXPECT_EXIT(exitWithThreadCount(text), testing::ExitedWithCode(processors), "") << "'" << text << "'";
  }
}
