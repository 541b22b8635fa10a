#include "SprayArtifactScanRemoverAlgorithm.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tarvex;

namespace
{
  /// One scan per row: points at positions 0, 0.05, 0.1, ... with the given intensities.
  PeakMap mapOf(const std::vector<std::vector<float>>& rows)
  {
    PeakMap map;
    for (std::size_t j = 0; j < rows.size(); ++j)
    {
      MSSpectrum<> s;
      s.setRT(10.0 * static_cast<double>(j));
      for (std::size_t b = 0; b < rows[j].size(); ++b) s.push_back(Peak1D(0.05 * static_cast<double>(b), rows[j][b]));
      map.addSpectrum(s);
    }
    return map;
  }

  /// A droplet of the given apex heights (one per scan from `first`) at point 3 of 7 points.
  std::vector<std::vector<float>> droplet(std::size_t scans, std::size_t first, const std::vector<float>& heights)
  {
    std::vector<std::vector<float>> rows(scans, std::vector<float>{5, 5, 5, 5, 5, 5, 5});
    for (std::size_t k = 0; k < heights.size() && first + k < scans; ++k)
    {
      rows[first + k][2] = 5 + heights[k] / 2;
      rows[first + k][3] = 5 + heights[k];
      rows[first + k][4] = 5 + heights[k] / 2;
    }
    return rows;
  }

  SprayArtifactScanRemoverAlgorithm::Settings settings(double max_fwhm = 1.0, int max_scans = 20)
  {
    SprayArtifactScanRemoverAlgorithm::Settings s;
    s.fwhm_limit = max_fwhm;
    s.min_height = 50.0;
    s.max_variation = 0.2;
    s.max_scans = max_scans;
    return s;
  }
}

TEST(SprayArtifactScanRemoverAlgorithm, CandidatesFromRiseAndFall)
{
  std::ostringstream out;
  const SprayArtifactScanRemoverAlgorithm finder(settings(), out);
  struct Case
  {
    const char* what;
    std::vector<float> heights; // apex above the baseline, from scan 2 on
    std::vector<DropletCandidate> expected;
  };
  const Case cases[] = {
      // rise 100, change 10, fall 85: |-85 + 100| = 15 <= 20
      {"falls back within the variation", {100, 110, 25}, {{2, 3, 3}}},
      // fall 70: |30| > 20 and |-70| > 20
      {"falls back too little", {100, 110, 40}, {}},
      // a fall of 100, no change, and a second fall of 100: two ends of one start
      {"one start, two ends", {100, 0, 0, -100}, {{2, 2, 3}, {2, 4, 3}}},
      // 100, 100, 0, then a new rise of 100 starts anew
      {"a later rise starts anew", {100, 100, 0, 100, 0}, {{2, 3, 3}, {5, 5, 3}}},
      {"a rise too small", {40, 40, 0}, {}},
  };
  for (const Case& c : cases)
  {
    const std::vector<DropletCandidate> found = finder.findDropletCandidates(mapOf(droplet(10, 2, c.heights)));
    EXPECT_EQ(found, c.expected) << c.what;
  }

  // A start looks ahead at most max_scans - 1 scans, and never past the last scan.
  const PeakMap long_droplet = mapOf(droplet(12, 2, {100, 100, 100, 100, 0}));
  EXPECT_EQ(SprayArtifactScanRemoverAlgorithm(settings(1.0, 5), out).findDropletCandidates(long_droplet).size(), 1u);
  EXPECT_TRUE(SprayArtifactScanRemoverAlgorithm(settings(1.0, 4), out).findDropletCandidates(long_droplet).empty());
  EXPECT_TRUE(finder.findDropletCandidates(mapOf(droplet(4, 2, {100, 100}))).empty());

  // Scan 0 never starts one (its differences are 0).
  EXPECT_TRUE(finder.findDropletCandidates(mapOf(droplet(5, 0, {100, 0}))).empty());
  EXPECT_NE(out.str().find("detected droplet candidate at: [20 : 30] DT: 0.15\n"), std::string::npos) << out.str();
}

TEST(SprayArtifactScanRemoverAlgorithm, RemovalDrawsLineBetweenAnchorsInEveryScan)
{
  std::vector<std::vector<float>> rows = droplet(8, 2, {100, 110, 25});
  rows[3][0] = 9; // each scan uses its own anchor values
  PeakMap map = mapOf(rows);
  const PeakMap before = map;
  std::ostringstream out;
  SprayArtifactScanRemoverAlgorithm(settings(), out).removeDroplets(map);
  EXPECT_EQ(out.str(), "detected droplet candidate at: [20 : 30] DT: 0.15\nremove droplet at: 20 0.15\n");
  // Anchors 1 and 5 (the flank falls strictly from the apex to them).
  for (std::size_t m : {2u, 3u})
  {
    for (std::size_t q = 2; q < 5; ++q) EXPECT_FLOAT_EQ(map[m][q].getIntensity(), 5.0f) << m << " " << q;
    EXPECT_EQ(map[m][1], before[m][1]);
    EXPECT_EQ(map[m][5], before[m][5]);
  }
  for (std::size_t m : {0u, 1u, 4u, 5u, 6u, 7u}) EXPECT_EQ(map[m], before[m]);
}

TEST(SprayArtifactScanRemoverAlgorithm, FlankWidthAndReach)
{
  // Too wide: nothing changes, nothing printed beyond the candidate.
  PeakMap wide = mapOf(droplet(8, 2, {100, 100, 0}));
  const PeakMap before = wide;
  std::ostringstream out;
  SprayArtifactScanRemoverAlgorithm(settings(0.05), out).removeDroplets(wide);
  EXPECT_EQ(out.str().find("remove droplet"), std::string::npos);
  for (std::size_t m = 0; m < wide.size(); ++m) EXPECT_EQ(wide[m], before[m]);

  // Flank points 0.5 or more from the apex are never replaced.
  std::vector<std::vector<float>> rows(6, std::vector<float>(30, 0.0f));
  for (std::size_t b = 0; b < 30; ++b) rows[2][b] = 200.0f - 5.0f * std::abs(static_cast<float>(b) - 15.0f);
  rows[1] = rows[3] = std::vector<float>(30, 0.0f);
  PeakMap broad = mapOf(rows);
  const DropletCandidate candidate{2, 2, 15};
  SprayArtifactScanRemoverAlgorithm(settings(10.0), out).removeCandidate(broad, candidate);
  for (std::size_t b = 0; b < 30; ++b)
  {
    const bool inside = std::abs(0.05 * static_cast<double>(b) - 0.75) < 0.5 - 0.05;
    if (!inside)
    {
      EXPECT_EQ(broad[2][b].getIntensity(), rows[2][b]) << b;
    }
  }
}

TEST(SprayArtifactScanRemoverAlgorithm, UnequalScanLengthsCountMissingPointsAsAbsent)
{
  // The droplet's scan 3 stops before the apex point; scan 4 is shorter than the anchors.
  std::vector<std::vector<float>> rows = droplet(6, 2, {100, 110, 25});
  rows[1].resize(2); // shorter previous scan: no difference at points 2.., no start in scan 2
  PeakMap no_start = mapOf(rows);
  std::ostringstream out;
  EXPECT_TRUE(SprayArtifactScanRemoverAlgorithm(settings(), out).findDropletCandidates(no_start).empty());

  rows = droplet(6, 2, {100, 110, 25});
  rows[3].resize(3); // the apex is absent in scan 3: the droplet cannot be followed
  EXPECT_TRUE(SprayArtifactScanRemoverAlgorithm(settings(), out).findDropletCandidates(mapOf(rows)).empty());

  // A candidate whose later scan lacks the anchors: that scan is left alone.
  rows = droplet(6, 2, {100, 110, 25});
  PeakMap map = mapOf(rows);
  map[3].resize(4);
  const MSSpectrum<> short_scan = map[3];
  EXPECT_TRUE(SprayArtifactScanRemoverAlgorithm(settings(), out).removeCandidate(map, DropletCandidate{2, 3, 3}));
  EXPECT_EQ(map[3], short_scan);
  EXPECT_FLOAT_EQ(map[2][3].getIntensity(), 5.0f);

  // The width walk stops at the last point of a scan whose apex is its last point.
  PeakMap edge = mapOf({{5, 5, 5}, {5, 60, 200}});
  EXPECT_TRUE(SprayArtifactScanRemoverAlgorithm(settings(), out).removeCandidate(edge, DropletCandidate{1, 1, 2}));
}
