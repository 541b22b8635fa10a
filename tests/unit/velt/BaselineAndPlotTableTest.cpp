/*
 * Checks the subtraction of median baselines, per spectrum and per position, and the text table
 * written for plotting. The inputs are tiny profiles whose medians can be worked out by hand.
 * Subtraction changes the map in place, so the expectations read the same map after the call, and
 * values below the median are expected to end at 0.
 */
#include "BaselineSubtractorAlgorithm.h"
#include "PlotTableWriterAlgorithm.h"
#include "support/ProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Tarvex;
using ProfileFixtures::intensitiesOf;
using ProfileFixtures::profileOf;

namespace
{
  const float nan_f = std::numeric_limits<float>::quiet_NaN();

}

TEST(BaselineSubtractorAlgorithm, MedianIsTheUpperMiddleWithNaNLast)
{
  struct Case
  {
    std::vector<double> values;
    double median;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The median is the element at index size / 2 once NaN is sorted last. {1, 2, 3, 4} has 3 at
  // index 2, and {nan, nan, 1, 5, 3} becomes 1, 3, 5, nan, nan with 5 at index 2.
  for (const Case& c : std::vector<Case>{{{1, 2, 3, 4}, 3}, {{5, 1, 3}, 3}, {{7}, 7}, {{nan, 1, 2}, 2}, {{nan, nan, 1, 5, 3}, 5}})
  {
    std::vector<double> values = c.values;
    EXPECT_EQ(BaselineSubtractorAlgorithm::median(values), c.median) << ::testing::PrintToString(c.values);
  }
  // Sorted as 1, nan, nan, index 1 holds NaN. It needs isnan because NaN does not compare equal to
  // itself.
  std::vector<double> mostly_nan{nan, nan, 1};
  EXPECT_TRUE(std::isnan(BaselineSubtractorAlgorithm::median(mostly_nan)));
}

TEST(BaselineSubtractorAlgorithm, PerSpectrumSubtractsEachScansMedian)
{
  PeakMap map;
  map.push_back(profileOf({1, 2, 3, 4}));
  map.push_back(profileOf({5, 1, 3}));
  // A scan without peaks has no median and has to come through unchanged.
  map.push_back(profileOf({}));
  map.push_back(profileOf({2, nan_f, 6}));
  BaselineSubtractorAlgorithm::subtractSpectrumMedians(map);
  // The median is 3, so 1 and 2 are clipped to 0 and 4 becomes 1.
  EXPECT_EQ(intensitiesOf(map[0]), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(intensitiesOf(map[1]), (std::vector<float>{2, 0, 0}));
  EXPECT_TRUE(map[2].empty());
  EXPECT_EQ(intensitiesOf(map[3]), (std::vector<float>{0, 0, 0})); // median 6; NaN becomes 0
}

TEST(BaselineSubtractorAlgorithm, PerPositionSubtractsTheMedianOverScans)
{
  PeakMap map;
  map.push_back(profileOf({4, 1}));
  map.push_back(profileOf({10, 1}));
  map.push_back(profileOf({6, 3}));
  String problem;
  ASSERT_TRUE(BaselineSubtractorAlgorithm::subtractPositionMedians(map, problem));
  // Position 0 holds 4, 10, 6 with median 6, and position 1 holds 1, 1, 3 with median 1.
  EXPECT_EQ(intensitiesOf(map[0]), (std::vector<float>{0, 0}));
  EXPECT_EQ(intensitiesOf(map[1]), (std::vector<float>{4, 0}));
  EXPECT_EQ(intensitiesOf(map[2]), (std::vector<float>{0, 2}));
}

TEST(BaselineSubtractorAlgorithm, PerPositionNeedsEqualGrids)
{
  PeakMap shorter;
  shorter.push_back(profileOf({4, 1}));
  shorter.push_back(profileOf({4}));
  String problem;
  EXPECT_FALSE(BaselineSubtractorAlgorithm::subtractPositionMedians(shorter, problem));
  EXPECT_EQ(problem, "Input spectra have different lengths. This is not valid when filterig along RT - terminating");

  PeakMap shifted;
  shifted.push_back(profileOf({4, 1}));
  shifted.push_back(profileOf({4, 1}));
  // The lengths still agree, so only the comparison of positions, 1 against 1.5, can fail.
  shifted[1][1].setPos(1.5);
  EXPECT_FALSE(BaselineSubtractorAlgorithm::subtractPositionMedians(shifted, problem));
  EXPECT_EQ(problem,
            "Input spectra have different sampling positions. This is not valid when filterig along RT - terminating");
  EXPECT_EQ(intensitiesOf(shifted[1]), (std::vector<float>{0, 1})); // index 0 was done before the mismatch
}

TEST(PlotTableWriterAlgorithm, NumberFormats)
{
  struct Case
  {
    double value;
    int precision;
    const char* text;
  };
  // Precision counts significant digits, and the exponent form starts below 0.0001 or once the
  // exponent reaches the precision, as for 1234567 with 6 digits. The sign of a NaN is dropped.
  for (const Case& c : std::vector<Case>{{12.5, 15, "12.5"},
                                         {1.0 / 3.0, 15, "0.333333333333333"},
                                         {1.0f / 3.0f, 6, "0.333333"},
                                         {3.0, 6, "3"},
                                         {0.0001, 15, "0.0001"},
                                         {0.00001, 15, "1e-05"},
                                         {1234567.0, 6, "1.23457e+06"},
                                         {std::numeric_limits<double>::quiet_NaN(), 15, "nan"},
                                         {-std::numeric_limits<double>::quiet_NaN(), 6, "nan"}})
  {
    EXPECT_EQ(PlotTableWriterAlgorithm::formatNumber(c.value, c.precision), c.text) << c.text;
  }
}

TEST(PlotTableWriterAlgorithm, OneRowPerPeakAndAnEmptyLineAfterEachSpectrum)
{
  PeakMap map;
  MSSpectrum<Peak1D> first;
  first.setRT(12.5);
  first.push_back(Peak1D(0.1, 3));
  first.push_back(Peak1D(std::nan(""), 4));
  map.push_back(first);
  map.push_back(profileOf({}, 1.0 / 3.0));
  std::vector<std::size_t> reported;
  std::ostringstream out;
  PlotTableWriterAlgorithm::write(out, map, [&reported](std::size_t j) { reported.push_back(j); });
  // A NaN position is written, not skipped. The empty spectrum adds just its blank line, so its
  // retention time does not appear.
  EXPECT_EQ(out.str(), "RT\tDT\tINT\n12.5\t0.1\t3\n12.5\tnan\t4\n\n\n");
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1}));
}
