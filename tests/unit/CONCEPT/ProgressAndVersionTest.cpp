/*
 * Checks the progress output of ProgressLogger and the parsing and ordering of version numbers.
 * Each progress test first redirects both standard streams, then sets the terminal mode, runs
 * tasks and reads the captured text, which is expected on standard error only. The terminal mode
 * is set through a static function and would outlast a test, so the capturing object resets it
 * when it is destroyed.
 */
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/CONCEPT/VersionInfo.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace Tarvex;

namespace
{
  // The buffers must be declared before the saved pointers, since members are initialised in that
  // order and the redirection uses the buffers. The destructor puts the old buffers back, as the
  // streams would otherwise point to destroyed objects.
  struct Streams
  {
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    ~Streams()
    {
      std::cout.rdbuf(old_out);
      std::cerr.rdbuf(old_err);
      ProgressLogger::setTerminalOverride(std::nullopt);
    }
  };

  // Runs one complete task of four steps in the order start, set, end.
  void runTask(const ProgressLogger& logger, const String& label)
  {
    logger.startProgress(0, 4, label);
    for (int i = 1; i <= 4; ++i) logger.setProgress(i);
    logger.endProgress();
  }
}

TEST(ProgressLogger, LinesWhenNotOnATerminal)
{
  Streams streams;
  ProgressLogger::setTerminalOverride(false);
  ProgressLogger logger;
  EXPECT_EQ(logger.getLogType(), ProgressLogger::CMD);
  runTask(logger, "smoothing data");
  EXPECT_EQ(streams.out.str(), "");
  String err = streams.err.str();
  EXPECT_TRUE(err.hasPrefix("smoothing data ...\nsmoothing data: done (")) << err;
  // One line for the start and one for the end; the four steps between them add no line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

TEST(ProgressLogger, BarOnATerminalAndSilenceInside)
{
  Streams streams;
  ProgressLogger::setTerminalOverride(true);
  ProgressLogger outer;
  ProgressLogger inner;
  outer.startProgress(10, 20, "picking peaks");
  // 15 lies halfway between 10 and 20, which gives the 50% looked for below.
  outer.setProgress(15);
  // This task starts while the outer one is still running, so a different logger object must stay
  // silent too.
  runTask(inner, "inner task");
  outer.endProgress();
  EXPECT_EQ(streams.out.str(), "");
  String err = streams.err.str();
  EXPECT_TRUE(err.hasPrefix("\rpicking peaks [")) << err;
  EXPECT_TRUE(err.hasSubstring(" 50% 00:00:0")) << err;
  EXPECT_TRUE(err.hasSubstring("] 100% ")) << err;
  EXPECT_TRUE(err.hasSuffix("\n"));
  EXPECT_FALSE(err.hasSubstring("inner task"));

  // After the bar ended, a new task is shown again.
  runTask(inner, "next task");
  EXPECT_TRUE(String(streams.err.str()).hasSubstring("next task"));
}

TEST(ProgressLogger, QuietLogTypeWritesNothing)
{
  Streams streams;
  ProgressLogger::setTerminalOverride(true);
  ProgressLogger logger;
  logger.setLogType(ProgressLogger::NONE);
  runTask(logger, "storing mzML file");
  logger.setProgress(3);  // outside a task: ignored
  logger.endProgress();
  EXPECT_EQ(streams.out.str(), "");
  EXPECT_EQ(streams.err.str(), "");
}

TEST(VersionInfo, CreateAndCompare)
{
  using Details = VersionInfo::VersionDetails;
  struct Case
  {
    const char* text;
    int major;
    int minor;
    int patch;
    const char* pre;
  };
  // Parts left out count as 0, and the text after the hyphen becomes the pre-release identifier.
  const Case cases[] = {
      {"1.1.0", 1, 1, 0, ""}, {"2.0", 2, 0, 0, ""}, {"3", 3, 0, 0, ""}, {"1.2.3-beta", 1, 2, 3, "beta"}, {"10.20.30", 10, 20, 30, ""},
  };
  for (const Case& c : cases)
  {
    Details d = Details::create(c.text);
    EXPECT_EQ(d.version_major, c.major) << c.text;
    EXPECT_EQ(d.version_minor, c.minor) << c.text;
    EXPECT_EQ(d.version_patch, c.patch) << c.text;
    EXPECT_EQ(d.pre_release_identifier, c.pre) << c.text;
    EXPECT_NE(d, Details::EMPTY) << c.text;
  }
  // Text that cannot be read as a whole yields EMPTY instead of an exception, so callers have to
  // compare with EMPTY.
  for (const char* bad : {"", "abc", "1.x", "1..2", "1.2.3.4", "-1.0", "1.0-", " 1.0"})
    EXPECT_EQ(Details::create(bad), Details::EMPTY) << bad;

  EXPECT_LT(Details::create("1.0.9"), Details::create("1.1.0"));
  EXPECT_LT(Details::create("1.1"), Details::create("1.1.1"));
  // With equal numbers, a pre-release sorts before the release itself.
  EXPECT_LT(Details::create("1.1.0-rc1"), Details::create("1.1.0"));
  EXPECT_EQ(Details::create("1.1"), Details::create("1.1.0"));
  EXPECT_GE(Details::create("2.0"), Details::create("1.99.99"));

  EXPECT_EQ(VersionInfo::getVersion(), TARVEX_VERSION);
  EXPECT_NE(VersionInfo::getVersionStruct(), Details::EMPTY);
}
