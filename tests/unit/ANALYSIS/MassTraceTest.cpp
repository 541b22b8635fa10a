// The trace class: order, centroids, apex, width and hull.
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Tarvex;

namespace
{
  // Points lie one RT unit apart, so widths can be read as index differences. The m/z alternates
  // between 20.000 and 20.001.
  MassTrace traceWith(const std::vector<float>& intensities, double first_rt = 0.0)
  {
    std::vector<Peak2D> points;
    for (std::size_t i = 0; i < intensities.size(); ++i)
    {
      points.emplace_back(first_rt + static_cast<double>(i), 20.0 + 0.001 * static_cast<double>(i % 2), intensities[i]);
    }
    return MassTrace(points);
  }
}

TEST(MassTrace, PointsInRTOrderWithWeightedCentroids)
{
  // Given out of RT order; sorted, the intensities are 3, 4 and 1 with the sum 8. The RT centroid
  // is 14 / 8 = 1.75.
  MassTrace trace({Peak2D(3.0, 20.2, 1.0f), Peak2D(1.0, 20.0, 3.0f), Peak2D(2.0, 20.1, 4.0f)});
  ASSERT_EQ(trace.getSize(), 3u);
  EXPECT_EQ(trace[0].getRT(), 1.0);
  EXPECT_EQ(trace[2].getRT(), 3.0);
  EXPECT_DOUBLE_EQ(trace.getCentroidRT(), (3.0 + 8.0 + 3.0) / 8.0);
  EXPECT_DOUBLE_EQ(trace.getCentroidMZ(), (60.0 + 80.4 + 20.2) / 8.0);
  // The area is the plain sum of intensities, 3 + 4 + 1; a trapezoidal integral would give 6.
  EXPECT_DOUBLE_EQ(trace.computePeakArea(), 8.0);
  EXPECT_DOUBLE_EQ(trace.getTraceLength(), 2.0);

  // Smoothed intensities weigh the RT centroid and choose the apex when asked to.
  trace.setSmoothedIntensities({1.0, 2.0, 5.0});
  trace.updateWeightedMeanRT();
  EXPECT_DOUBLE_EQ(trace.getCentroidRT(), (1.0 + 4.0 + 15.0) / 8.0);
  EXPECT_EQ(trace.findMaxByIntPeak(false), 1u);
  EXPECT_EQ(trace.findMaxByIntPeak(true), 2u);
  // The list needs one value per point. A refused list leaves the earlier smoothed values in
  // place.
  EXPECT_THROW(trace.setSmoothedIntensities({1.0, 2.0}), Exception::InvalidValue);
  EXPECT_TRUE(trace.hasSmoothedIntensities());
}

TEST(MassTrace, FullWidthAtHalfMaximumInterpolatesTheCrossings)
{
  struct Case
  {
    std::vector<float> intensities;
    double fwhm;
    // Indices of the outermost points above half the maximum. In the first case the points at
    // exactly half are not counted, so both borders are the apex itself.
    std::size_t left, right;
  };
  // In the second case half the maximum is 5. The left crossing is 1 + (5 - 2) / (10 - 2) = 1.375
  // and the right one lies midway between 6 and 4, at 3.5. In the last case the right crossing is
  // 1 + 5 / 9.
  const Case cases[] = {
      {{0, 5, 10, 5, 0}, 2.0, 2, 2},          // crossings exactly on points
      {{0, 2, 10, 6, 4, 0}, 2.125, 2, 3},     // 1.375 to 3.5
      {{8, 10, 9}, 2.0, 0, 2},                // never falls to half: the outermost points
      {{10, 10, 1}, 1.5555555555555556, 0, 1}, // first of equal maxima is the apex
  };
  for (const Case& c : cases)
  {
    MassTrace trace = traceWith(c.intensities);
    EXPECT_DOUBLE_EQ(trace.estimateFWHM(), c.fwhm);
    EXPECT_EQ(trace.getFWHMBorders(), std::make_pair(c.left, c.right));
  }
}

TEST(MassTrace, EmptyTraceAndMissingSmoothedIntensitiesThrow)
{
  MassTrace empty;
  EXPECT_THROW(empty.findMaxByIntPeak(), Exception::InvalidValue);
  EXPECT_THROW(empty.estimateFWHM(), Exception::InvalidValue);
  EXPECT_THROW(empty.updateWeightedMeanRT(), Exception::InvalidValue);
  // The area and the hull have a natural value for no points, so they return it instead of
  // throwing.
  EXPECT_EQ(empty.computePeakArea(), 0.0);
  EXPECT_TRUE(empty.getConvexhull().empty());
  MassTrace plain = traceWith({1, 2, 1});
  EXPECT_FALSE(plain.hasSmoothedIntensities());
  // Asking for smoothed values that were never set throws; there is no silent fallback to the raw
  // intensities.
  EXPECT_THROW(plain.findMaxByIntPeak(true), Exception::InvalidValue);
  EXPECT_THROW(plain.estimateFWHM(true), Exception::InvalidValue);
}

TEST(MassTrace, ConvexHullOfThePoints)
{
  MassTrace trace({Peak2D(0, 20.0, 1), Peak2D(1, 20.1, 1), Peak2D(2, 19.9, 1), Peak2D(3, 20.0, 1),
                   Peak2D(1.5, 20.0, 1)});
  // The hull starts at the smallest RT and runs counterclockwise, with RT as x and m/z as y. The
  // inner point (1.5, 20.0) is dropped.
  const MassTrace::HullPoints expected{{0, 20.0}, {2, 19.9}, {3, 20.0}, {1, 20.1}};
  EXPECT_EQ(trace.getConvexhull(), expected);
  MassTrace line({Peak2D(0, 20, 1), Peak2D(1, 20, 1), Peak2D(2, 20, 1)});
  // Points on one line reduce to the two ends.
  EXPECT_EQ(line.getConvexhull(), (MassTrace::HullPoints{{0, 20}, {2, 20}}));
}
