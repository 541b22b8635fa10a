// Weighted trace statistics and Pearson's correlation.
#include <Tarvex/KERNEL/Peak2D.h>
#include <Tarvex/MATH/STATISTICS/AsymmetricTraceStatistics.h>
#include <Tarvex/MATH/STATISTICS/StatisticFunctions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tarvex;

namespace
{
  // Every point gets the same two coordinates, so only the intensity differs. The statistics use
  // it as the weight and take the positions from a separate vector.
  std::vector<Peak2D> pointsWith(const std::vector<float>& intensities)
  {
    std::vector<Peak2D> points;
    for (float intensity : intensities) points.emplace_back(0.0, 20.0, intensity);
    return points;
  }
}

TEST(WeightedTraceStatistics, MeanVarianceAndArea)
{
  struct Case
  {
    std::vector<float> weights;
    std::vector<double> positions;
    double mean, variance, area;
  };
  // The variance divides by the sum of the weights, which is also the area. Weights 3 and 1 at 0
  // and 4 give the mean 4 / 4 = 1 and the variance (3 * 1 + 1 * 9) / 4 = 3.
  const Case cases[] = {
      {{1, 2, 1}, {1, 2, 3}, 2.0, 0.5, 4.0},
      {{3, 1}, {0, 4}, 1.0, 3.0, 4.0},
      // Summed in double precision: in float the two small weights would vanish.
      {{16777216.0f, 1.0f, 1.0f}, {0, 0, 0}, 0.0, 0.0, 16777218.0},
  };
  for (const Case& c : cases)
  {
    WeightedTraceStatistics statistics;
    statistics.update(pointsWith(c.weights), c.positions);
    EXPECT_DOUBLE_EQ(statistics.mean, c.mean);
    EXPECT_DOUBLE_EQ(statistics.variance, c.variance);
    EXPECT_DOUBLE_EQ(statistics.area, c.area);
  }
  WeightedTraceStatistics empty;
  empty.update(std::vector<Peak2D>(), std::vector<double>());
  EXPECT_EQ(empty.area, 0.0);
  // Without any weight mean and variance are NaN, which is unequal even to itself, so EXPECT_EQ
  // could not check it.
  EXPECT_TRUE(std::isnan(empty.mean) && std::isnan(empty.variance));
  EXPECT_THROW(empty.update(pointsWith({1, 2}), std::vector<double>{1.0}), Exception::InvalidRange);
}

TEST(AsymmetricTraceStatistics, SpreadsOnBothSides)
{
  AsymmetricTraceStatistics symmetric;
  symmetric.update(pointsWith({1, 2, 3, 2, 1}), std::vector<double>{8, 9, 10, 11, 12});
  EXPECT_DOUBLE_EQ(symmetric.mean, 10.0);
  EXPECT_DOUBLE_EQ(symmetric.variance1, symmetric.variance2);

  // The point at 0 lies within one standard deviation (sqrt 3) of the mean 1 and is shared;
  // the one at 4 lies beyond it and counts on the right only.
  AsymmetricTraceStatistics skewed;
  skewed.update(pointsWith({3, 1}), std::vector<double>{0, 4});
  EXPECT_DOUBLE_EQ(skewed.variance, 3.0);
  EXPECT_DOUBLE_EQ(skewed.variance1, 1.0);
  // The value fits a share of (sqrt 3 - 1) / (2 * sqrt 3) = 0.2113 of the weight 3, about 0.634,
  // going to the right: (0.634 * 1 + 1 * 9) / (0.634 + 1) = 5.896. The left variance is 1 whatever
  // the share, since no other point counts there.
  EXPECT_NEAR(skewed.variance2, 5.896036950959184, 1e-12);

  // A single point: no spread, but no 0/0 either.
  AsymmetricTraceStatistics single;
  single.update(pointsWith({5}), std::vector<double>{3});
  EXPECT_EQ(single.variance1, 0.0);
  EXPECT_EQ(single.variance2, 0.0);
}

TEST(PearsonCorrelation, ValuesOfCorrelatedAndConstantSequences)
{
  const std::vector<double> a{1, 2, 3, 4};
  const std::vector<double> up{2, 4, 6, 8.5};
  const std::vector<double> down{8, 6, 4, 2};
  const std::vector<double> flat{5, 5, 5, 5};
  EXPECT_NEAR(Math::pearsonCorrelation(a.begin(), a.end(), up.begin(), up.end()), 0.9983814394570299, 1e-12);
  EXPECT_DOUBLE_EQ(Math::pearsonCorrelation(a.begin(), a.end(), down.begin(), down.end()), -1.0);
  // A constant sequence has no deviation from its mean, so the quotient becomes 0 / 0.
  EXPECT_TRUE(std::isnan(Math::pearsonCorrelation(flat.begin(), flat.end(), a.begin(), a.end())));
}

TEST(PearsonCorrelation, UnequalOrEmptySequencesThrowInvalidRange)
{
  const std::vector<double> three{1, 2, 3};
  const std::vector<double> two{1, 2};
  const std::vector<double> none;
  struct Case
  {
    const std::vector<double>& a;
    const std::vector<double>& b;
    int line;
  };
  // The expected line tells the three refusals apart: first range empty, second range shorter,
  // first range shorter. File and function are compared as well, so a change in the reported
  // location fails here even if the exception type stays the same.
  for (const Case& c : {Case{none, three, 76}, Case{three, two, 109}, Case{two, three, 92}})
  {
    try
    {
      Math::pearsonCorrelation(c.a.begin(), c.a.end(), c.b.begin(), c.b.end());
      ADD_FAILURE() << "no exception for line " << c.line;
    }
    catch (const Exception::InvalidRange& e)
    {
      EXPECT_EQ(e.getLine(), c.line);
      EXPECT_STREQ(e.getFile(), "MATH/STATISTICS/StatisticFunctions");
      EXPECT_STREQ(e.getFunction(), "<unknown>");
    }
  }
}
