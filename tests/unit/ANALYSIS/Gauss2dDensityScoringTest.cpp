/*
 * Checks the model that turns the handles of a consensus entry into a mean and deviation for RT
 * and for m/z, and then rates other positions by z-score and two-sided probability. estimate() has
 * to come first, since the getters and scores read the state it leaves, and a further call
 * replaces that state. The tests go from a regular entry to ones with no spread, where a floor
 * replaces the deviation, and to ones without usable handles.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/Gauss2dDensityScoring.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  // Each handle gets its own map index and id, so that handles at identical positions still count
  // as separate ones.
  ConsensusFeature entryOf(const std::vector<std::pair<double, double>>& handles)
  {
    ConsensusFeature entry(0.0, 0.0, 1.0f);
    for (std::size_t i = 0; i < handles.size(); ++i)
      entry.insert(FeatureHandle(i, Peak2D(handles[i].first, handles[i].second, 1.0f), i + 1));
    return entry;
  }
}

TEST(Gauss2dDensityScoring, MeanAndSampleDeviationOfTheHandles)
{
  Gauss2dDensityScoring model;
  model.estimate(entryOf({{98.0, 1.0}, {100.0, 1.2}, {102.0, 1.4}}));
  EXPECT_DOUBLE_EQ(model.getMeanRT(), 100.0);
  // Divided by n - 1: the squares 4 + 0 + 4 over 2 give a variance of 4. Dividing by n would give
  // a deviation of 1.63.
  EXPECT_DOUBLE_EQ(model.getSdRT(), 2.0);
  EXPECT_NEAR(model.getMeanMZ(), 1.2, 1e-12);
  EXPECT_NEAR(model.getSdMZ(), 0.2, 1e-12);
  EXPECT_EQ(model.getHandleCount(), 3u);

  const auto [z_rt, z_mz] = model.getZScore(Peak2D(96.0, 1.3, 1.0f));
  EXPECT_NEAR(z_rt, 2.0, 1e-12); // |x - mean| / sd, never negative
  EXPECT_NEAR(z_mz, 0.5, 1e-9);
  const auto [p_rt, p_mz] = model.getProbability(Peak2D(100.0, 1.6, 1.0f));
  EXPECT_DOUBLE_EQ(p_rt, 1.0);
  EXPECT_NEAR(p_mz, 0.0455003, 1e-6); // two-sided tail at two standard deviations
}

TEST(Gauss2dDensityScoring, FloorKeepsDegenerateEntriesFinite)
{
  struct Case
  {
    const char* what;
    std::vector<std::pair<double, double>> handles;
    double sd_rt, sd_mz;
  };
  // The floor is 1 percent of the mean: 2.0 at RT 200 and 0.025 at m/z 2.5. At zero that share
  // vanishes as well, and the absolute floor takes over.
  const std::vector<Case> cases{
      {"one handle", {{200.0, 2.5}}, 2.0, 0.025},
      {"identical handles", {{200.0, 2.5}, {200.0, 2.5}, {200.0, 2.5}}, 2.0, 0.025},
      {"handles closer than the floor", {{200.0, 2.5}, {200.001, 2.5}}, 2.0, 0.025},
      {"at zero", {{0.0, 0.0}}, Gauss2dDensityScoring::absolute_sd_floor, Gauss2dDensityScoring::absolute_sd_floor},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Gauss2dDensityScoring model;
    model.estimate(entryOf(c.handles));
    // The tolerance is relative because the floor follows the mean: handles at 200 and 200.001
    // give 2.000005, not exactly 2.
    EXPECT_NEAR(model.getSdRT(), c.sd_rt, c.sd_rt * 1e-5);
    EXPECT_NEAR(model.getSdMZ(), c.sd_mz, c.sd_mz * 1e-5);
    for (const Peak2D& at : {Peak2D(c.handles[0].first, c.handles[0].second, 1.0f), Peak2D(201.0, 2.6, 1.0f)})
    {
      const auto [z_rt, z_mz] = model.getZScore(at);
      const auto [p_rt, p_mz] = model.getProbability(at);
      EXPECT_FALSE(std::isnan(z_rt) || std::isnan(z_mz) || std::isnan(p_rt) || std::isnan(p_mz));
    }
    const auto [p_rt, p_mz] = model.getProbability(Peak2D(model.getMeanRT(), model.getMeanMZ(), 1.0f));
    // At the mean the z-score is exactly 0, so the probability is exactly 1 however narrow the
    // model is.
    EXPECT_EQ(p_rt, 1.0);
    EXPECT_EQ(p_mz, 1.0);
  }
}

TEST(Gauss2dDensityScoring, EntriesWithoutUsableHandlesUseTheirPosition)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two dimensions are judged separately: the NaN drops out and RT comes from the entry's own
  // 50, while m/z remains the handle's 1.0.
  ConsensusFeature entry = entryOf({{nan, 1.0}});
  entry.setRT(50.0);
  Gauss2dDensityScoring model;
  model.estimate(entry);
  EXPECT_DOUBLE_EQ(model.getMeanRT(), 50.0);
  EXPECT_DOUBLE_EQ(model.getMeanMZ(), 1.0);

  ConsensusFeature bare(30.0, 2.0, 1.0f);
  model.estimate(bare);
  EXPECT_DOUBLE_EQ(model.getMeanRT(), 30.0);
  EXPECT_EQ(model.getHandleCount(), 0u);
  // A query that is NaN stays NaN and is not turned into a plausible score.
  EXPECT_TRUE(std::isnan(model.getZScore(Peak2D(nan, 2.0, 1.0f)).first));
}
