/*
 * Checks the steps that turn a mass trace into a feature: choosing the apex point from the
 * centroid, looking up the drift bounds of the matching peak, filling in the feature, copying
 * measurement conditions and subtracting baselines. In these traces and spectra the m/z coordinate
 * carries the drift time. Bounds travel as two float arrays attached to each spectrum and parallel
 * to its peaks, so the lookups depend on array names and lengths as well as on positions. The
 * helpers build such data with easily traced numbers.
 */
#include "DriftPeakFinderAlgorithm.h"

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Tarvex;
using namespace Tarvex::DriftPeakFinderAlgorithm;

namespace
{
  /// A trace at drift 20 with one point per RT 1, 2, 3, ...
  MassTrace traceOf(const std::vector<float>& intensities, const std::vector<double>& smoothed = {})
  {
    std::vector<Peak2D> points;
    for (std::size_t i = 0; i < intensities.size(); ++i) points.emplace_back(1.0 + i, 20.0, intensities[i]);
    MassTrace trace(points);
    trace.setLabel("T7");
    if (!smoothed.empty())
    {
      // The smoothed values have to be in place before the centroid is recomputed, otherwise it
      // would keep the weights of the raw intensities.
      trace.setSmoothedIntensities(smoothed);
      trace.updateWeightedMeanRT();
    }
    return trace;
  }

  /// A trace whose centroid RT, (3 * 0.1) / 3 in double precision, lies just after its only point.
  MassTrace pastItsEnd()
  {
    MassTrace trace(std::vector<Peak2D>{{0.1, 20.0, 3.0f}});
    EXPECT_GT(trace.getCentroidRT(), 0.1);
    return trace;
  }

  FloatDataArray arrayOf(const char* name, std::vector<float> values)
  {
    FloatDataArray array(values.begin(), values.end());
    array.setName(name);
    return array;
  }

  /// A spectrum with peaks at 10, 20 and 30 whose bounds are the position -/+ 0.5 (cut to
  /// `bound_count` values).
  PeakMap::SpectrumType centroids(double rt, std::size_t bound_count = 3)
  {
    PeakMap::SpectrumType spectrum;
    spectrum.setRT(rt);
    std::vector<float> left, right;
    for (double position : {10.0, 20.0, 30.0})
    {
      spectrum.push_back(Peak1D(position, 100.0f));
      left.push_back(static_cast<float>(position - 0.5));
      right.push_back(static_cast<float>(position + 0.5));
    }
    // A count below 3 drops the bounds of the last peaks: with 1, only the peak at 10 keeps its
    // values. Bounds ending in .5 are exact as float, so tests can compare them with ==.
    left.resize(bound_count);
    right.resize(bound_count);
    spectrum.getFloatDataArrays().push_back(arrayOf("LeftBoundMZ", left));
    spectrum.getFloatDataArrays().push_back(arrayOf("RightBoundMZ", right));
    return spectrum;
  }
}

TEST(DriftPeakFinderAlgorithm, ApexIsThePointNearestToTheCentroid)
{
  struct Case
  {
    std::vector<float> intensities;
    std::vector<double> smoothed;
    std::optional<std::size_t> apex;
  };
  const std::vector<Case> cases{
      {{1, 1, 0}, {}, 1},         // centroid 1.5, halfway: the later point
      {{3, 1, 0}, {}, 0},         // 1.25: the left neighbour is strictly nearer
      {{0, 1, 3}, {}, 2},         // 2.75
      {{0, 0, 5}, {}, 2},         // on the last point
      {{1, 1, 1}, {10, 0, 1}, 0},  // smoothed weights: 13 / 11
  };
  for (const Case& c : cases)
  {
    // In the smoothed case the centroid is (10 * 1 + 1 * 3) / 11, about 1.18, which selects index
    // 0. The raw intensities would give 2 and index 1, so the case tells the two weightings apart.
    EXPECT_EQ(apexPoint(traceOf(c.intensities, c.smoothed)), c.apex) << ::testing::PrintToString(c.intensities)
                                                                      << ::testing::PrintToString(c.smoothed);
  }
  // A trace without points has no apex, and the result is empty rather than index 0.
  EXPECT_EQ(apexPoint(MassTrace()), std::nullopt);
  EXPECT_EQ(apexPoint(pastItsEnd()), 0u) << "a centroid after the last point selects the last point";
}

TEST(DriftPeakFinderAlgorithm, EverySpectrumWithPeaksNeedsBothBoundArraysCoveringItsPeaks)
{
  struct Case
  {
    const char* what;
    PeakMap::SpectrumType spectrum;
    bool usable;
  };
  PeakMap::SpectrumType without_right = centroids(2.0);
  without_right.getFloatDataArrays().pop_back();
  PeakMap::SpectrumType misnamed = centroids(2.0);
  // Arrays are found by their exact name, so a shortened one counts as missing.
  misnamed.getFloatDataArrays()[0].setName("LeftBound");
  PeakMap::SpectrumType longer = centroids(2.0);
  // Surplus values do no harm; what matters is that each peak index has a value in both arrays.
  longer.getFloatDataArrays()[1].push_back(99.0f);
  PeakMap::SpectrumType peakless;
  peakless.setRT(2.0);

  const std::vector<Case> cases{{"complete", centroids(2.0), true},
                                {"right array missing", without_right, false},
                                {"left array misnamed", misnamed, false},
                                {"arrays one value short", centroids(2.0, 2), false},
                                {"an array longer than the peaks", longer, true},
                                {"no peaks and no arrays", peakless, true}};
  for (const Case& c : cases)
  {
    PeakMap map;
    // The spectrum under test comes second, after a complete one, so a check that looked only at
    // the first spectrum would fail here.
    map.push_back(centroids(1.0));
    map.push_back(c.spectrum);
    EXPECT_EQ(hasBoundArrays(map), c.usable) << c.what;
  }
}

TEST(DriftPeakFinderAlgorithm, BoundsComeFromTheApexPeakAndAreGuarded)
{
  PeakMap map;
  for (double rt : {1.0, 2.0, 3.0}) map.push_back(centroids(rt));
  map[2] = centroids(3.0, 1);  // bounds only for the peak at 10

  // Centroid RT 2 selects the spectrum at RT 2, drift 20.2 its peak at 20.
  std::vector<Peak2D> points{{1.0, 20.2, 10.0f}, {2.0, 20.2, 30.0f}, {3.0, 20.2, 10.0f}};
  // The centroid is (1 * 10 + 2 * 30 + 3 * 10) / 50 = 2, and the nearest peak to 20.2 is the one
  // at 20, with the bounds 19.5 and 20.5.
  const auto bounds = apexDriftBounds(map, MassTrace(points));
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->lower, 19.5f);
  EXPECT_EQ(bounds->upper, 20.5f);

  // The centroid, 92 / 31 or about 2.97, selects RT 3. Drift 29 is nearest to the peak at 30,
  // whose index 2 lies beyond the single bound value of that spectrum, so the result is empty
  // instead of a read past the array.
  points = {{2.0, 29.0, 1.0f}, {3.0, 29.0, 30.0f}};
  EXPECT_FALSE(apexDriftBounds(map, MassTrace(points))) << "apex peak without bound values";
  // The same shortened spectrum still serves its first peak, so the length is checked for the peak
  // in question and not for the spectrum as a whole.
  points = {{3.0, 10.0, 30.0f}};
  EXPECT_TRUE(apexDriftBounds(map, MassTrace(points)));
  // The apex RT has to be that of a spectrum; 3.5 does not fall back to the one at RT 3.
  points = {{3.5, 10.0, 30.0f}};
  EXPECT_FALSE(apexDriftBounds(map, MassTrace(points))) << "no spectrum at the apex RT";
  EXPECT_FALSE(apexDriftBounds(PeakMap(), MassTrace(points)));

  // A centroid past the only point of the trace; spectra of the apex RT that are empty or hold
  // a farther peak besides the one with the apex peak.
  PeakMap::SpectrumType empty;
  empty.setRT(2.0);
  PeakMap::SpectrumType far = centroids(2.0);
  // Moves the peaks to 13, 23 and 33, so the closest one to drift 20 is 3 away.
  for (std::size_t i = 0; i < far.size(); ++i) far[i].setPos(far[i].getPos() + 3.0);
  PeakMap twins;
  twins.push_back(centroids(0.1));
  for (const auto& spectrum : {empty, far, centroids(2.0), empty}) twins.push_back(spectrum);
  // The spectrum is looked up by the RT of the apex point, 0.1, and not by the centroid, which
  // lies slightly after it.
  EXPECT_EQ(apexDriftBounds(twins, pastItsEnd())->lower, 19.5f);
  points = {{2.0, 20.0, 30.0f}};
  EXPECT_EQ(apexDriftBounds(twins, MassTrace(points))->lower, 19.5f);
  // Removes the shifted and the complete spectrum (indices 2 and 3) and leaves the two empty ones
  // at RT 2.
  twins.getSpectra().erase(twins.begin() + 2, twins.begin() + 4);
  EXPECT_FALSE(apexDriftBounds(twins, MassTrace(points))) << "only empty spectra at the apex RT";
}

TEST(DriftPeakFinderAlgorithm, FeatureOfATraceCarriesFitValuesOnlyWhenFitted)
{
  MassTrace trace = traceOf({10, 40, 20, 10});
  const DriftBounds bounds{19.75f, 20.25f};
  TraceFitResult fit{0.9, 1.5, 41.0, 1.25, 1.1};

  const Feature fitted = traceFeature(trace, false, &fit, bounds);
  // The centroid is 190 / 80 = 2.375, and the feature's intensity is the sum of the four points,
  // 80.
  EXPECT_DOUBLE_EQ(fitted.getRT(), (10.0 * 1 + 40 * 2 + 20 * 3 + 10 * 4) / 80.0);
  EXPECT_DOUBLE_EQ(fitted.getMZ(), 20.0);
  EXPECT_EQ(fitted.getIntensity(), 80.0f);
  EXPECT_EQ(fitted.getWidth(), static_cast<float>(trace.estimateFWHM(false)));
  // The overall quality is separate from the fit's quality, which is 0.9 and is stored under
  // "fit_quality".
  EXPECT_EQ(fitted.getOverallQuality(), 0.75f);
  EXPECT_EQ(fitted.getCharge(), 0);
  ASSERT_EQ(fitted.getConvexHulls().size(), 1u);
  EXPECT_EQ(fitted.getConvexHulls()[0].getHullPoints().size(), trace.getConvexhull().size());
  EXPECT_EQ(fitted.getMetaValue("label").toString(), "T7");
  EXPECT_EQ(double(fitted.getMetaValue("fit_quality")), 0.9);
  EXPECT_EQ(double(fitted.getMetaValue("sdev_rt")), 1.5);
  EXPECT_EQ(double(fitted.getMetaValue("height_rt")), 41.0);
  EXPECT_EQ(double(fitted.getMetaValue("tailing_factor_rt_fit")), 1.25);
  EXPECT_EQ(double(fitted.getMetaValue("tailing_factor_rt_data")), 1.1);
  EXPECT_EQ(double(fitted.getMetaValue("centroid_drift_lb")), 19.75);
  EXPECT_EQ(double(fitted.getMetaValue("centroid_drift_ub")), 20.25);

  // Unfitted; the smoothed width is asked for of a trace without smoothed intensities.
  const Feature unfitted = traceFeature(trace, true, nullptr, bounds);
  for (const char* key : {"fit_quality", "sdev_rt", "height_rt", "tailing_factor_rt_fit", "tailing_factor_rt_data"})
    EXPECT_FALSE(unfitted.metaValueExists(key)) << key;
  EXPECT_TRUE(unfitted.metaValueExists("centroid_drift_lb"));

  // The smoothed values flatten the apex from 40 to 20, and the width now has to come from them.
  MassTrace smoothed = traceOf({10, 40, 20, 10}, {10, 20, 20, 10});
  EXPECT_EQ(traceFeature(smoothed, true, nullptr, bounds).getWidth(),
            static_cast<float>(smoothed.estimateFWHM(true)));
}

TEST(DriftPeakFinderAlgorithm, ConditionsAreCopiedAndAMissingOneRefused)
{
  const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
  PeakMap map;
  for (const auto& entry : dictionary.mapLevelEntries()) map.setMetaValue(entry.key, 2.5);
  // Written after the loop, so the text stands even if the loop has put a number under this key.
  map.setMetaValue(dictionary.driftUnit().key, "raw");
  map.setMetaValue("B", 1.0);

  Feature feature;
  ASSERT_TRUE(copyConditions(map, feature));
  for (const auto& entry : dictionary.mapLevelEntries())
    EXPECT_EQ(feature.getMetaValue(entry.key), map.getMetaValue(entry.key)) << entry.key;
  EXPECT_EQ(feature.getMetaValue(dictionary.driftUnit().key).toString(), "raw");
  EXPECT_FALSE(feature.metaValueExists("B"));
  // The dead time is optional: it was not set by the loop above, and the copy succeeded without
  // it. Once present, it is copied too.
  EXPECT_FALSE(feature.metaValueExists(dictionary.deadTime().key));

  map.setMetaValue(dictionary.deadTime().key, 4.0);
  Feature with_dead_time;
  ASSERT_TRUE(copyConditions(map, with_dead_time));
  EXPECT_EQ(static_cast<double>(with_dead_time.getMetaValue(dictionary.deadTime().key)), 4.0);

  // Temperature is required, so removing it alone makes the copy report failure, although the
  // other conditions are still there.
  map.removeMetaValue(dictionary.temperature().key);
  Feature incomplete;
  EXPECT_FALSE(copyConditions(map, incomplete));
}

TEST(DriftPeakFinderAlgorithm, BaselineCorrectionSubtractsEachTracesLowestPoint)
{
  std::vector<MassTrace> traces{traceOf({15, 40, 25}), traceOf({12}), MassTrace()};
  subtractTraceBaselines(traces);
  std::vector<float> first;
  for (const Peak2D& point : traces[0]) first.push_back(point.getIntensity());
  // The lowest point, 15, is taken from each point of this trace. Every trace has its own
  // baseline, so the 12 of the second one plays no part here.
  EXPECT_EQ(first, (std::vector<float>{0, 25, 10}));
  // The centroid has to be recomputed after the subtraction: it moves from 170 / 80 = 2.125 to 80
  // / 35, about 2.29.
  EXPECT_DOUBLE_EQ(traces[0].getCentroidRT(), (25.0 * 2 + 10 * 3) / 35.0);
  // A single point is its own lowest point and drops to 0; an empty trace has no lowest point and
  // stays empty.
  EXPECT_EQ(traces[1][0].getIntensity(), 0.0f);
  EXPECT_TRUE(traces[2].empty());
}
