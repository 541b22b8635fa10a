// Hostile and broken files end the load with a ParseError naming the file, or load
// correctly where the format allows it; never a crash, a hang or a huge allocation.
#include "support/TempDirectory.h"

#include <Tarvex/FORMAT/MzMLFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Tarvex;

// The file name decides what is expected: names starting with "ok_" must load, and all others must
// raise a ParseError. Any other exception type is not caught and fails the test.
TEST(MzMLMalformedInput, EveryRegressionFileFailsCleanlyOrLoads)
{
  const std::filesystem::path folder = std::filesystem::path(TARVEX_TEST_DATA) / "mzml_malformed";
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    const String path = entry.path().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool loads = entry.path().filename().string().rfind("ok_", 0) == 0;
    SCOPED_TRACE(path);
    MzMLFile file;
    file.setLogType(ProgressLogger::NONE);
    MSExperiment<Peak1D, ChromatogramPeak> map;
    try
    {
      file.load(path, map);
      EXPECT_TRUE(loads) << "loaded, but should fail";
      // Each file that loads has to describe the same small run: one spectrum with three peaks,
      // the last at m/z 200.
      ASSERT_EQ(map.size(), 1u);
      EXPECT_EQ(map[0].size(), 3u);
      if (!map[0].empty())
      {
        EXPECT_EQ(map[0][2].getMZ(), 200.0);
      }
    }
    catch (const Exception::ParseError& e)
    {
      EXPECT_FALSE(loads) << e.what();
      EXPECT_NE(String(e.what()).find(path), std::string::npos) << "the message names the file: " << e.what();
    }
    ++checked;
  }
  // An empty or incomplete folder would otherwise pass without checking anything.
  EXPECT_GE(checked, 16u);
}

TEST(MzMLMalformedInput, MissingAndEmptyFilesNameTheFile)
{
  MzMLFile file;
  MSExperiment<Peak1D, ChromatogramPeak> map;
  EXPECT_THROW(file.load("/nonexistent/run.mzML", map), Exception::FileNotFound);
  const Tarvex::Test::TempDirectory directory;
  // The file exists but has no bytes, which has to be told apart from a missing file.
  EXPECT_THROW(file.load(directory.write("empty.mzML", ""), map), Exception::FileEmpty);
}
