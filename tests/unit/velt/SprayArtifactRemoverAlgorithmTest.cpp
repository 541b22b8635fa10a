/*
 * Checks the steps of SprayArtifactRemoverAlgorithm on small maps whose results can be worked out
 * by hand. supportingScans counts the scans around a given one that share a peak, and
 * removeDroplet replaces a peak in the raw map by a straight line. The line's ends come from
 * bounds that must exist before the call: from the picked scan's float data arrays with
 * use_cwt_picker, otherwise from setPickedBounds or filterAndPick. Scan and centroid indices tie
 * the raw map, picked map and bounds together, so all of them have to stay in step.
 */
#include "SprayArtifactRemoverAlgorithm.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerCWT.h>

#include "support/GaussianPeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

using namespace Tarvex;

namespace
{
  constexpr double x = 2.0;

  /// Picked map C with a centroid at x in the supporting scans, and tested map B with intensity
  /// 50 at x in every scan.
  void supportMaps(std::size_t scans, const std::set<std::size_t>& supporters, PeakMap& tested, PeakMap& picked)
  {
    // Both maps are emptied first, so a caller may pass maps that were filled before.
    tested.clear(true);
    picked.clear(true);
    for (std::size_t v = 0; v < scans; ++v)
    {
      MSSpectrum<> b, c;
      // Points at 1.0, 1.5, 2.0, 2.5 and 3.0; index 2 is the one at x, which later tests change
      // directly.
      for (int i = 0; i < 5; ++i) b.push_back(Peak1D(1.0 + 0.5 * i, i == 2 ? 50.0f : 1.0f));
      if (supporters.count(v)) c.push_back(Peak1D(x + 0.01, 50.0f));
      tested.addSpectrum(b);
      picked.addSpectrum(c);
    }
  }

  // With the default fraction 0.75, a window of 10 needs 7.5 supporting scans, so 8 are enough and
  // 7 are not.
  SprayArtifactRemoverAlgorithm::Settings settingsWith(std::uint64_t window, double min_fraction = 0.75)
  {
    SprayArtifactRemoverAlgorithm::Settings s;
    s.window = window;
    s.min_fraction = min_fraction;
    s.log_type = ProgressLogger::NONE;
    return s;
  }

  // Both ends are included: range(22, 29) holds eight scans.
  std::set<std::size_t> range(std::size_t from, std::size_t to, std::size_t step = 1)
  {
    std::set<std::size_t> r;
    for (std::size_t v = from; v <= to; v += step) r.insert(v);
    return r;
  }
}

TEST(SprayArtifactRemoverAlgorithm, SupportingScansOverSlidingRuns)
{
  // `expected` is the best count over the runs of `window` scans that contain `scan`, or 0 if no
  // run reaches the fraction. For scan 15 with supporters 8 to 15, the run 6 to 15 holds all
  // eight. With every other scan a run of 10 holds only five, hence 0.
  struct Case
  {
    const char* what;
    std::uint64_t window;
    std::size_t scan;
    std::set<std::size_t> supporters;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"every scan, first scan", 10, 0, range(0, 29), 10},
      {"the scan alone", 10, 15, {15}, 0},
      {"window 0 saves everything", 0, 15, {15}, 1},
      {"eight ending at the last scan", 10, 29, range(22, 29), 8},
      {"seven ending at the last scan", 10, 29, range(23, 29), 0},
      {"eight ending at the scan", 10, 15, range(8, 15), 8},
      {"eight starting at the scan", 10, 15, range(15, 22), 8},
      {"every other scan", 10, 15, range(5, 25, 2), 0},
      {"eight near the first scan", 10, 2, range(0, 7), 8},
  };
  for (const Case& c : cases)
  {
    PeakMap tested, picked;
    supportMaps(30, c.supporters, tested, picked);
    if (!picked[c.scan].size()) picked[c.scan].push_back(Peak1D(x, 50.0f));
    std::ostringstream out;
    SprayArtifactRemoverAlgorithm removal(settingsWith(c.window), out);
    EXPECT_EQ(removal.supportingScans(tested, picked, c.scan, x), c.expected) << c.what;
  }
}

TEST(SprayArtifactRemoverAlgorithm, SupportNeedsNearCentroidAndIntensity)
{
  PeakMap tested, picked;
  supportMaps(12, range(0, 11), tested, picked);
  std::ostringstream out;
  SprayArtifactRemoverAlgorithm removal(settingsWith(10), out);
  EXPECT_EQ(removal.supportingScans(tested, picked, 5, x), 10u);

  // Runs of 10 around scan 5 start at scan 0, 1 or 2. Once scans 0 to 3 drop out, the run 2 to 11
  // is the best one, with eight supporters.
  for (std::size_t v : {0u, 1u, 2u}) picked[v][0].setPos(x + 0.2); // beyond DT_tol 0.1
  for (std::size_t v : {3u}) tested[v][2].setIntensity(29.0f);    // below peak_bound 30
  EXPECT_EQ(removal.supportingScans(tested, picked, 5, x), 8u);     // scans 4..11 remain
  // Leaves seven supporters, scans 5 to 11, in the best run. That is below 7.5, so the result
  // falls to 0 and not to 7.
  tested[4][2].setIntensity(29.0f);
  EXPECT_EQ(removal.supportingScans(tested, picked, 5, x), 0u);
}

TEST(SprayArtifactRemoverAlgorithm, RemovedPeakBecomesStraightLine)
{
  PeakMap raw;
  MSSpectrum<> r;
  // Straight lines between the points cross the half height 50 at about 0.278 and 0.533. That
  // width of about 0.255 is under the maximum of 0.3, so the peak qualifies for removal.
  const float y[] = {10, 12, 14, 60, 100, 60, 30, 8, 6, 5};
  for (int i = 0; i < 10; ++i) r.push_back(Peak1D(0.1 * i, y[i]));
  raw.addSpectrum(r);
  PeakMap picked;
  MSSpectrum<> c;
  c.push_back(Peak1D(0.4, 100.0f));
  picked.addSpectrum(c);

  SprayArtifactRemoverAlgorithm::Settings s = settingsWith(10);
  s.use_cwt_picker = false;
  s.fwhm = 0.1; // maximum fwhm 0.3
  std::ostringstream out;
  SprayArtifactRemoverAlgorithm removal(s, out);
  // One list per scan, one entry per centroid, matching the indices 0, 0 passed to removeDroplet.
  removal.setPickedBounds({{PickedPeakBounds{0.3, 0.6}}});
  removal.removeDroplet(raw, picked, 0, 0);

  // Bounds widened by one point: the line runs from (0.2, 14) to (0.7, 8).
  const MSSpectrum<>& after = raw[0];
  // At q = 3 the line gives 14 - 0.1 * 6 / 0.5 = 12.8, and at q = 6 it gives 9.2.
  for (int q = 3; q < 7; ++q) EXPECT_NEAR(after[q].getIntensity(), 14.0 + (0.1 * q - 0.2) * (8.0 - 14.0) / 0.5, 1e-4);
  // The anchors 2 and 7 belong to the untouched points: they define the line but keep their exact
  // values.
  for (int q : {0, 1, 2, 7, 8, 9}) EXPECT_EQ(after[q].getIntensity(), y[q]);
  EXPECT_EQ(out.str().substr(0, 14), "centroid: 0.4\n");
  // A replaced point is logged as index, new intensity, old intensity.
  EXPECT_NE(out.str().find("\n3 12.8 60\n"), std::string::npos) << out.str();
}

TEST(SprayArtifactRemoverAlgorithm, LineNeverBelowZeroAndWidthWithoutCrossingKeepsScan)
{
  PeakMap picked;
  MSSpectrum<> c;
  c.push_back(Peak1D(0.3, 100.0f));
  picked.addSpectrum(c);
  SprayArtifactRemoverAlgorithm::Settings s = settingsWith(10);
  s.use_cwt_picker = false;

  // The right walk reaches the end of the scan without falling by half: no width, kept.
  PeakMap plateau;
  MSSpectrum<> r;
  // From the centroid at 0.3 to the last point the intensity stays at 100, so the half height is
  // never crossed on the right.
  const float y[] = {10, 10, 50, 100, 100, 100, 100};
  for (int i = 0; i < 7; ++i) r.push_back(Peak1D(0.1 * i, y[i]));
  plateau.addSpectrum(r);
  std::ostringstream out;
  SprayArtifactRemoverAlgorithm removal(s, out);
  removal.setPickedBounds({{PickedPeakBounds{0.2, 0.6}}});
  removal.removeDroplet(plateau, picked, 0, 0);
  // The bounds alone would allow a line here; the infinite width has to stop the removal before
  // any point is written.
  EXPECT_EQ(plateau[0], r);
  EXPECT_NE(out.str().find("Too large fwhm: inf"), std::string::npos) << out.str();

  // Without the width test (wavelet picker), a negative line value becomes 0.
  s.use_cwt_picker = true;
  PeakMap dip;
  MSSpectrum<> d;
  const float z[] = {-50, 40, 100, 40, 10, 0, 0};
  for (int i = 0; i < 7; ++i) d.push_back(Peak1D(0.1 * i, z[i]));
  dip.addSpectrum(d);
  // Nine arrays, so that the indices of both bound arrays exist. Within each array the entry's
  // position is the centroid's index.
  MSSpectrum<>::FloatDataArrays arrays(9);
  arrays[PeakPickerCWT::LEFT_BOUND].push_back(0.1f);
  arrays[PeakPickerCWT::RIGHT_BOUND].push_back(0.3f);
  // The centroid moves from 0.3 to the apex of the new scan at 0.2, between the bounds 0.1 and
  // 0.3.
  picked[0][0].setPos(0.2);
  picked[0].setFloatDataArrays(arrays);
  std::ostringstream quiet;
  SprayArtifactRemoverAlgorithm(s, quiet).removeDroplet(dip, picked, 0, 0);
  // Line from (0.0, -50) to (0.4, 10): 0.1 -> -35, 0.2 -> -20, 0.3 -> -5, all clamped.
  for (int q = 1; q < 4; ++q) EXPECT_EQ(dip[0][q].getIntensity(), 0.0f);
  // Clamping applies to replaced points only, so the negative anchor keeps its value.
  EXPECT_EQ(dip[0][0].getIntensity(), -50.0f);
  EXPECT_EQ(dip[0][4].getIntensity(), 10.0f);
}

TEST(SprayArtifactRemoverAlgorithm, MissingBoundsNameTheSpectrum)
{
  PeakMap raw, picked;
  MSSpectrum<> r, c;
  for (int i = 0; i < 7; ++i) r.push_back(Peak1D(0.1 * i, 10.0f));
  c.push_back(Peak1D(0.3, 100.0f));
  // Only the picked scan gets this retention time, so the 42.5 expected in the message must come
  // from the picked map.
  c.setRT(42.5);
  raw.addSpectrum(r);
  picked.addSpectrum(c);
  std::ostringstream out;

  // Expects the named exception and an unchanged raw scan, meaning the bounds are looked up before
  // the first point is replaced. An exception of another type is not caught here and fails the
  // test.
  auto expectMissing = [&](const SprayArtifactRemoverAlgorithm::Settings& s, const std::vector<PeakPickerHiRes::PeakBoundsList>& b) {
    SprayArtifactRemoverAlgorithm removal(s, out);
    removal.setPickedBounds(b);
    try
    {
      removal.removeDroplet(raw, picked, 0, 0);
      ADD_FAILURE() << "no error";
    }
    catch (const Exception::MissingInformation& e)
    {
      EXPECT_NE(std::string(e.what()).find("spectrum 0 (RT 42.5)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(raw[0], r);
  };

  SprayArtifactRemoverAlgorithm::Settings cwt = settingsWith(10);
  expectMissing(cwt, {}); // no float data arrays
  MSSpectrum<>::FloatDataArrays short_arrays(9);
  picked[0].setFloatDataArrays(short_arrays);
  expectMissing(cwt, {}); // arrays 7 and 8 without an entry for the centroid

  SprayArtifactRemoverAlgorithm::Settings hires = settingsWith(10);
  hires.use_cwt_picker = false;
  expectMissing(hires, {});
  // Unlike the call above, scan 0 does have a list here, but it holds no entry for centroid 0.
  expectMissing(hires, {{}});
}

TEST(SprayArtifactRemoverAlgorithm, HighResolutionPathHasBoundsForEveryScan)
{
  // Scans of levels 1 and 2 (and an empty one): each gets its own bounds list, in scan order.
  PeakMap map;
  for (unsigned level : {2u, 1u, 1u, 2u})
  {
    MSSpectrum<> s;
    // The remainder term adds a ripple of 0 to 2 on the base of 10. The single pick asserted below
    // shows that these small maxima are not taken for peaks.
    for (int i = 0; i < 200; ++i)
      s.push_back(Peak1D(0.01 * i, static_cast<float>(10.0 + (i % 3) + Tarvex::Test::GaussianPeak{1.0, 0.02, 300.0}(0.01 * i))));
    s.setMSLevel(level);
    map.addSpectrum(s);
  }
  // The scan stays in the map without points, so it still occupies index 2.
  map[2].clear(false);
  SprayArtifactRemoverAlgorithm::Settings s = settingsWith(10);
  s.use_cwt_picker = false;
  s.fwhm = 0.05;
  std::ostringstream out;
  SprayArtifactRemoverAlgorithm removal(s, out);
  PeakMap tested, picked;
  removal.filterAndPick(map, tested, picked);
  // Must hold before the loop, which indexes the lists by scan number.
  ASSERT_EQ(removal.pickedBounds().size(), map.size());
  for (std::size_t w : {0u, 1u, 3u})
  {
    ASSERT_EQ(picked[w].size(), 1u) << w;
    ASSERT_EQ(removal.pickedBounds()[w].size(), 1u) << w;
    EXPECT_LT(removal.pickedBounds()[w][0].left_position, 1.0);
    EXPECT_GT(removal.pickedBounds()[w][0].right_position, 1.0);
  }
  // The emptied scan keeps an empty list; leaving it out would shift the bounds of scan 3 to index
  // 2.
  EXPECT_TRUE(removal.pickedBounds()[2].empty());
}
