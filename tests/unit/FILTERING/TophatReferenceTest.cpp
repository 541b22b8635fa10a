/*
 * Filters one synthetic spectrum with two structuring element lengths, writes the intensities
 * before and after side by side into a text table and lets a Python script judge them through its
 * exit status. The profile is built once and stays unchanged, so both rounds start from the same
 * data and reuse the same table path.
 */
#include "support/GaussianPeak.h"
#include "support/TempDirectory.h"

#include <Tarvex/FILTERING/BASELINE/MorphologicalFilter.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tarvex;

// The top-hat against scipy.ndimage.white_tophat (an independent implementation) on an IMS-like
// profile: a drifting baseline, peaks of several widths and noise.
TEST(MorphologicalFilter, TophatAgreesWithScipy)
{
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // The fixed seed gives the generator the same sequence in each run, so a difference can be
  // reproduced.
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 2.0f);
  MSSpectrum<> profile;
  for (int i = 0; i < 3000; ++i)
  {
    const double x = 0.005 * i;
    double y = 100.0 + 20.0 * std::sin(x / 3.0);
    y += Tarvex::Test::sumOf({{2.0, 0.01, 400.0}, {5.5, 0.05, 150.0}, {9.0, 0.2, 80.0}}, x);
    profile.push_back(Peak1D(x, static_cast<float>(y) + noise(rng)));
  }

  const std::filesystem::path checker = std::filesystem::path(TARVEX_SOURCE) / "tests/unit/FILTERING/tophat_reference.py";
  const Tarvex::Test::TempDirectory directory;
  const std::filesystem::path table = directory.file("tophat_reference.txt");
  // Element lengths in drift time: 0.5 and 0.06 over 3000 points spanning 14.995 give 101 and 13 points.
  for (const auto& [length, points] : {std::pair{0.5, 101}, {0.06, 13}})
  {
    // The filter works in place; the copy keeps the unfiltered intensities for the table's first
    // column.
    MSSpectrum<> filtered = profile;
    MorphologicalFilter filter;
    Param p = filter.getParameters();
    p.setValue("method", "tophat");
    p.setValue("struc_elem_length", length);
    filter.setParameters(p);
    filter.filterSpectrum(filtered);
    {
      // The inner scope closes and flushes the table before the script reads it. Nine significant
      // digits are enough to restore a float exactly.
      std::ofstream out(table);
      out.precision(9);
      for (std::size_t i = 0; i < profile.size(); ++i)
        out << profile[i].getIntensity() << ' ' << filtered[i].getIntensity() << '\n';
    }
    const std::string command = "/usr/bin/python3 " + checker.string() + " " + table.string() + " " + std::to_string(points);
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Has to come before the comparison with 0, or a machine without scipy would report a failed
    // filter.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "scipy is not installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "top-hat with " << points << " points differs from scipy";
  }
}
