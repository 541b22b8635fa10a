/*
 * Checks the smoothing and resampling steps applied to a drift map: a truncated moving average,
 * the dead time shift, resampling along drift, thinning of spectra and resampling along retention
 * time. Each test builds a small map in memory, lets a function change it in place and compares
 * positions, intensities, retention times or native IDs with values worked out by hand. The
 * resampling functions return false and fill a message when they refuse a map, whereas a map with
 * ambiguous retention times makes the call throw.
 */
#include "DriftMapSlicerAlgorithm.h"
#include "support/ProfileFixtures.h"

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;
using namespace Tarvex::DriftMapSlicerAlgorithm;
using Tarvex::ProfileFixtures::intensitiesOf;
using Tarvex::ProfileFixtures::profileOf;

namespace
{
  // Spectrum i gets retention time i, so the times left after a shift or a thinning tell which of
  // the original spectra survived and in what order.
  PeakMap mapOfSpectra(std::size_t count)
  {
    PeakMap map;
    for (std::size_t i = 0; i < count; ++i) map.push_back(profileOf({1, 2, 3}, static_cast<double>(i)));
    return map;
  }

  std::vector<double> retentionTimes(const PeakMap& map)
  {
    std::vector<double> rts;
    for (const auto& spectrum : map) rts.push_back(spectrum.getRT());
    return rts;
  }
}

TEST(MovingAverage, TruncatesTheWindowAtBothEnds)
{
  struct Case
  {
    std::vector<float> input;
    std::size_t half_window;
    std::vector<float> expected;
  };
  // In the second case the last point averages positions 1 to 4, (2 + 3 + 4 + 10) / 4 = 4.75, and
  // divides by the points present, not by 7. In {4, 8} the window is wider than the spectrum, so
  // both points become 6. The means are exact in float, which allows comparing with equality.
  const std::vector<Case> cases{
      {{1, 2, 3, 4}, 1, {1.5f, 2.0f, 3.0f, 3.5f}},
      // 5 points, w = 3: every point averages the points within 3 positions that exist
      {{1, 2, 3, 4, 10}, 3, {2.5f, 4.0f, 4.0f, 4.0f, 4.75f}},
      {{1, 2, 3, 4, 10}, 0, {1, 2, 3, 4, 10}},
      {{4, 8}, 5, {6, 6}},
      {{7}, 2, {7}},
  };
  for (const Case& c : cases)
  {
    MSSpectrum<Peak1D> spectrum;
    for (std::size_t i = 0; i < c.input.size(); ++i) spectrum.push_back(Peak1D(static_cast<double>(i), c.input[i]));
    movingAverage(spectrum, c.half_window);
    EXPECT_EQ(intensitiesOf(spectrum), c.expected) << "n = " << c.input.size() << ", w = " << c.half_window;
  }
}

TEST(MovingAverage, MatchesTheDirectMeanOnALongProfileAndKeepsNaNLocal)
{
  MSSpectrum<Peak1D> spectrum;
  std::vector<double> input;
  for (int i = 0; i < 400; ++i)
  {
    input.push_back(std::sin(i * 0.1) * 100.0 + 200.0);
    spectrum.push_back(Peak1D(i, static_cast<float>(input.back())));
  }
  // One NaN must spoil just the windows that contain it. With half window 7 those are points 93 to
  // 107; a running sum that adds and subtracts values would carry the NaN on to every later point.
  spectrum[100].setIntensity(std::numeric_limits<float>::quiet_NaN());
  movingAverage(spectrum, 7);
  for (std::size_t i = 0; i < 400; ++i)
  {
    // The check on i comes first because the index is unsigned and i - 7 would wrap around near
    // the start.
    const std::size_t lo = i >= 7 ? i - 7 : 0, hi = std::min<std::size_t>(399, i + 7);
    if (lo <= 100 && 100 <= hi)
    {
      EXPECT_TRUE(std::isnan(spectrum[i].getIntensity())) << i;
      continue;
    }
    double sum = 0.0;
    // The cast repeats the rounding the spectrum applied when it stored the value. The array input
    // still holds a number at index 100, but no window that reaches this sum includes it.
    for (std::size_t j = lo; j <= hi; ++j) sum += static_cast<float>(input[j]);
    EXPECT_NEAR(spectrum[i].getIntensity(), sum / (hi - lo + 1), 1e-3) << i;
  }
}

TEST(DriftMapSlicerAlgorithm, DeadTimeShiftMovesSpectraAndAddsToTheMetaValue)
{
  PeakMap map = mapOfSpectra(3);
  const String& key = IMSMetaValueDictionary::create().deadTime().key;
  shiftByDeadTime(map, 10.0);
  EXPECT_EQ(retentionTimes(map), (std::vector<double>{-10, -9, -8}));
  EXPECT_EQ(map.getMetaValue(key).toDouble(), 10.0);
  // A second shift adds to the recorded dead time instead of replacing it: 10 + 2.5 = 12.5.
  shiftByDeadTime(map, 2.5);
  EXPECT_EQ(map.getMetaValue(key).toDouble(), 12.5);
}

TEST(DriftMapSlicerAlgorithm, DriftResamplingAveragesOntoTheCoarserGrid)
{
  PeakMap map;
  map.push_back(profileOf({1, 1, 1, 1, 1}));
  map.push_back(profileOf({2, 4, 6}));
  map.push_back(MSSpectrum<Peak1D>());
  String problem;
  // The factor 2 turns the first spectrum's spacing of 1 into 2, so its positions 0 to 4 become 0,
  // 2 and 4. Inner points collect 1/2 + 1 + 1/2 and divide by 2, end points collect 1 + 1/2 and
  // divide by 1.5, so a constant profile stays constant.
  ASSERT_TRUE(resampleDriftAxis(map, 2, problem)) << problem;
  ASSERT_EQ(map[0].size(), 3u);
  EXPECT_EQ(map[0][2].getPos(), 4.0);
  EXPECT_EQ(intensitiesOf(map[0]), (std::vector<float>{1, 1, 1}));
  // second spectrum on its own grid with the first one's spacing 2: 0 and 2
  // raw 2+4/2, 4/2+6 -> divided by d = 1.5 at both ends
  EXPECT_EQ(intensitiesOf(map[1]), (std::vector<float>{4.0f / 1.5f, 8.0f / 1.5f}));
  // A spectrum without points is passed through; it doesn't make the call fail as an empty map
  // does.
  EXPECT_TRUE(map[2].empty());
}

TEST(DriftMapSlicerAlgorithm, DriftResamplingRefusesMapsItCannotSpace)
{
  struct Case
  {
    PeakMap map;
    String message;
  };
  PeakMap single_point;
  single_point.push_back(profileOf({1}));
  PeakMap equal_positions;
  equal_positions.push_back(profileOf({1, 2, 3}));
  // The points start at positions 0, 1 and 2. Moving the second to 0 leaves no spacing, and moving
  // it to -1 further down gives a negative one; both must be refused with the same message.
  equal_positions[0][1].setPos(0.0);
  PeakMap decreasing;
  decreasing.push_back(profileOf({1, 2, 3}));
  decreasing[0][1].setPos(-1.0);
  std::vector<Case> cases{
      {PeakMap(), "No resampling possible on empty experiment -- aborting"},
      {single_point, "No resampling possible on spectrum with less than two points -- aborting"},
      {equal_positions, "No resampling possible on spectrum whose first two points are not in increasing order -- aborting"},
      {decreasing, "No resampling possible on spectrum whose first two points are not in increasing order -- aborting"},
  };
  for (Case& c : cases)
  {
    String problem;
    EXPECT_FALSE(resampleDriftAxis(c.map, 3, problem));
    EXPECT_EQ(problem, c.message);
  }
}

TEST(DriftMapSlicerAlgorithm, KeepsEveryNthSpectrumAndTheLast)
{
  struct Case
  {
    std::size_t spectra;
    unsigned step;
    std::vector<double> kept;
  };
  // With 10 spectra and step 3 the last index, 9, is already a multiple and must appear once. With
  // 11 spectra index 10 is not, so it is kept in addition.
  for (const Case& c : std::vector<Case>{{10, 3, {0, 3, 6, 9}}, {11, 3, {0, 3, 6, 9, 10}}, {1, 3, {0}}, {4, 1, {0, 1, 2, 3}}})
  {
    PeakMap map = mapOfSpectra(c.spectra);
    keepEveryNthSpectrum(map, c.step);
    EXPECT_EQ(retentionTimes(map), c.kept) << c.spectra << " spectra, step " << c.step;
  }
}

TEST(DriftMapSlicerAlgorithm, RetentionTimeResamplingSmoothsEachDriftPositionOverRT)
{
  PeakMap map;
  for (int i = 0; i < 7; ++i)
  {
    // The second drift position carries ten times the first, so mixing up the two positions during
    // smoothing would show in the results.
    map.push_back(profileOf({float(i), float(10 * i)}, i * 0.5));
    map[i].setNativeID("scan=" + String(i + 20));
  }
  String problem;
  ASSERT_TRUE(resampleRetentionTime(map, 2, RTResampleMode::MovingAverage, Param(), problem));
  // half window 1; kept spectra 0, 2, 4, 6
  EXPECT_EQ(retentionTimes(map), (std::vector<double>{0, 1, 2, 3}));
  // The first spectrum has a neighbour on one side, (0 + 1) / 2 = 0.5. Kept spectrum 1 is original
  // 2, (1 + 2 + 3) / 3 = 2, and the last is (5 + 6) / 2 = 5.5. Smoothing therefore happens before
  // thinning, as the odd spectra contribute.
  EXPECT_EQ(intensitiesOf(map[0]), (std::vector<float>{0.5f, 5.0f}));
  EXPECT_EQ(intensitiesOf(map[1]), (std::vector<float>{2.0f, 20.0f}));
  EXPECT_EQ(intensitiesOf(map[3]), (std::vector<float>{5.5f, 55.0f}));
  EXPECT_EQ(map[1][1].getPos(), 1.0);
  EXPECT_EQ(map[1].getNativeID(), "scan=22");

  PeakMap gauss;
  // The spike sits in spectrum 10, which step 5 keeps as the third of 0, 5, 10, 15 and 20.
  // Smoothing must lower it, while the constant second position has to stay at 1.
  for (int i = 0; i < 21; ++i) gauss.push_back(profileOf({i == 10 ? 8.0f : 0.0f, 1.0f}, i * 0.1));
  Param gauss_parameters = GaussFilter().getDefaults();
  gauss_parameters.setValue("gaussian_width", 0.8);
  ASSERT_TRUE(resampleRetentionTime(gauss, 5, RTResampleMode::Gauss, gauss_parameters, problem));
  ASSERT_EQ(gauss.size(), 5u);
  EXPECT_LT(gauss[2][0].getIntensity(), 8.0f);
  EXPECT_GT(gauss[2][0].getIntensity(), 1.0f);
  EXPECT_NEAR(gauss[2][1].getIntensity(), 1.0f, 1e-5);

  PeakMap empty;
  EXPECT_FALSE(resampleRetentionTime(empty, 2, RTResampleMode::Simple, Param(), problem));
  EXPECT_EQ(problem, "No resampling possible on empty experiment -- aborting");
}

TEST(DriftMapSlicerAlgorithm, RetentionTimeSmoothingUsesThePointsThereAreAndKeepsEmptyScansInPlace)
{
  // scan 2 has no points, scan 4 lacks drift position 1
  PeakMap map;
  map.push_back(profileOf({1, 10}, 0.0));
  map.push_back(profileOf({2, 20}, 1.0));
  map.push_back(profileOf({}, 2.0));
  map.push_back(profileOf({4, 40}, 3.0));
  map.push_back(profileOf({5}, 4.0));
  for (std::size_t i = 0; i < map.size(); ++i) map[i].setNativeID("scan=" + String(static_cast<int>(i + 1)));
  String problem;
  ASSERT_TRUE(resampleRetentionTime(map, 2, RTResampleMode::MovingAverage, Param(), problem));
  // kept: 0, 2, 4; means over the neighbouring points of each drift position
  EXPECT_EQ(retentionTimes(map), (std::vector<double>{0, 2, 4}));
  // Scan 2 adds nothing to any mean and isn't filled from its neighbours either. At the end, drift
  // position 0 gives (4 + 5) / 2 = 4.5, and position 1 gains no point in scan 4.
  EXPECT_EQ(intensitiesOf(map[0]), (std::vector<float>{1.5f, 15.0f}));
  EXPECT_TRUE(map[1].empty());
  EXPECT_EQ(map[1].getNativeID(), "scan=3");
  EXPECT_EQ(intensitiesOf(map[2]), (std::vector<float>{4.5f}));
  EXPECT_EQ(map[2].getNativeID(), "scan=5");

  PeakMap ambiguous;
  // Both spectra have retention time 0 and only the second has a point at drift position 1, so the
  // time alone can't say which spectrum that point belongs to.
  ambiguous.push_back(profileOf({1}, 0.0));
  ambiguous.push_back(profileOf({0, 2}, 0.0));
  EXPECT_THROW(resampleRetentionTime(ambiguous, 2, RTResampleMode::MovingAverage, Param(), problem),
               IMSTranspose::NotTransposable);
  // The exception must leave the spectrum's points in place.
  EXPECT_EQ(ambiguous[1].size(), 2u);
}
