/*
 * Checks the bookkeeping of a peak map: ranges and counts, spacing of scans, lookup by retention
 * time, clearing and sorting. Ranges, levels and the peak count are results stored by
 * updateRanges, so the tests call it after filling the map, and some of them show which stored
 * results outlive a later clear. The helper builds small spectra whose intensities follow from
 * their positions.
 */
#include <Tarvex/KERNEL/MSExperiment.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace Tarvex;

namespace
{
  // Peaks are added in the order given, which the sorting test needs, and each intensity is ten
  // times the position.
  PeakMap::SpectrumType spectrum(double rt, unsigned level, std::initializer_list<double> positions)
  {
    PeakMap::SpectrumType s;
    s.setRT(rt);
    s.setMSLevel(level);
    for (double p : positions) s.push_back(Peak1D(p, static_cast<float>(p * 10)));
    return s;
  }
}

TEST(MSExperiment, EmptyMapKeepsEmptyRanges)
{
  PeakMap map;
  map.updateRanges();
  // An empty range has its bounds reversed, minimum at DBL_MAX and maximum at -DBL_MAX, so the
  // first value added replaces both.
  EXPECT_EQ(map.getMinRT(), DBL_MAX);
  EXPECT_EQ(map.getMaxMZ(), -DBL_MAX);
  EXPECT_TRUE(map.getMSLevels().empty());
  EXPECT_EQ(map.getSize(), 0u);
}

TEST(MSExperiment, SpectraWithoutPeaksSetRTAndLevelOnly)
{
  PeakMap map;
  map.push_back(spectrum(5.0, 2, {}));
  map.push_back(spectrum(7.0, 1, {}));
  map.push_back(spectrum(9.0, 2, {}));
  map.updateRanges();
  EXPECT_EQ(map.getMinRT(), 5.0);
  EXPECT_EQ(map.getMaxRT(), 9.0);
  EXPECT_EQ(map.getMSLevels(), (std::vector<unsigned>{1, 2}));
  // Spectra without peaks extend the RT range but leave m/z and intensity empty.
  EXPECT_EQ(map.getMinMZ(), DBL_MAX);
  EXPECT_EQ(map.getMinInt(), DBL_MAX);
}

TEST(MSExperiment, LevelOneRangesIncludePrecursorsOfLevelTwo)
{
  PeakMap map;
  map.push_back(spectrum(10.0, 1, {100.0, 200.0}));
  auto ms2 = spectrum(20.0, 2, {50.0, 60.0, 70.0});
  Precursor precursor;
  precursor.setMZ(500.0);
  ms2.getPrecursors().push_back(precursor);
  map.push_back(ms2);
  // Restricted to level 1, the peaks at 50 to 70 do not count, yet the level 2 spectrum still adds
  // its RT of 20 and its precursor's m/z of 500. The peak count of 2 and the highest intensity, 10
  // * 200 = 2000, come from the first spectrum.
  map.updateRanges(1);
  EXPECT_EQ(map.getMinRT(), 10.0);
  EXPECT_EQ(map.getMaxRT(), 20.0);
  EXPECT_EQ(map.getMinMZ(), 100.0);
  EXPECT_EQ(map.getMaxMZ(), 500.0);
  EXPECT_EQ(map.getMSLevels(), (std::vector<unsigned>{1}));
  EXPECT_EQ(map.getSize(), 2u);
  EXPECT_EQ(map.getMaxInt(), 2000.0);
}

TEST(MSExperiment, TotalIonCurrentChromatogramIsIgnored)
{
  PeakMap map;
  PeakMap::ChromatogramType tic;
  tic.setChromatogramType(ChromatogramSettings::TOTAL_ION_CURRENT_CHROMATOGRAM);
  tic.push_back(ChromatogramPeak(1.0, 1e6));
  map.addChromatogram(tic);
  map.updateRanges();
  // The chromatogram's point at RT 1.0 appears neither in the count nor in the ranges.
  EXPECT_EQ(map.getSize(), 0u);
  EXPECT_EQ(map.getMinRT(), DBL_MAX);

  PeakMap::ChromatogramType xic;
  // Chromatogram points carry just RT and intensity, so the m/z range comes from the product.
  xic.getProduct().setMZ(300.0);
  xic.push_back(ChromatogramPeak(3.0, 5.0));
  xic.push_back(ChromatogramPeak(4.0, 6.0));
  map.addChromatogram(xic);
  map.updateRanges();
  EXPECT_EQ(map.getSize(), 2u);
  EXPECT_EQ(map.getMinRT(), 3.0);
  EXPECT_EQ(map.getMaxRT(), 4.0);
  EXPECT_EQ(map.getMinMZ(), 300.0);
  EXPECT_EQ(map.getMaxInt(), 6.0);
}

TEST(MSExperiment, LowerBoundRT)
{
  PeakMap map;
  for (double rt : {1.0, 2.0, 3.0}) map.push_back(spectrum(rt, 1, {}));
  // Finds the first spectrum whose RT is not less than the argument; the map is filled in
  // ascending RT.
  EXPECT_EQ(map.lowerBoundRT(1.5)->getRT(), 2.0);
  EXPECT_EQ(map.lowerBoundRT(2.0)->getRT(), 2.0);
  EXPECT_EQ(map.lowerBoundRT(0.0)->getRT(), 1.0);
  EXPECT_EQ(map.lowerBoundRT(3.5), map.end());
}

TEST(MSExperiment, ScanSpacingLeavesOutSpectraWithoutAFiniteRT)
{
  PeakMap map;
  for (double rt : std::initializer_list<double>{-INFINITY, 1.0, 2.0, 5.0, INFINITY, NAN}) map.push_back(spectrum(rt, 1, {}));
  EXPECT_EQ(map.nonFiniteRTCount(), 3u);
  // The finite times 1, 2 and 5 span 4, divided by the three spectra rather than by the two gaps
  // between them.
  EXPECT_DOUBLE_EQ(map.meanScanSpacing(), 4.0 / 3.0);
  // Removes the three finite spectra at positions 1 to 3, leaving no time to measure; the spacing
  // is then 0, not NaN.
  map.getSpectra().erase(map.begin() + 1, map.begin() + 4);
  EXPECT_EQ(map.meanScanSpacing(), 0.0);
  EXPECT_EQ(PeakMap().meanScanSpacing(), 0.0);
  EXPECT_EQ(PeakMap().nonFiniteRTCount(), 0u);
}

TEST(MSExperiment, ClearAndClearSpectraAndSettings)
{
  PeakMap map;
  map.push_back(spectrum(1.0, 1, {1.0}));
  map.addChromatogram(PeakMap::ChromatogramType());
  map.setMetaValue("U", 4000.0);
  map.setLoadedFilePath("x.mzML");
  map.updateRanges();

  PeakMap soft = map;
  // Drops the spectra but keeps chromatograms, meta values and the stored results, so size and
  // minimum RT still describe the spectrum that is gone until the next updateRanges.
  soft.clear(false);
  EXPECT_TRUE(soft.empty());
  EXPECT_EQ(soft.getChromatograms().size(), 1u);
  EXPECT_TRUE(soft.metaValueExists("U"));
  EXPECT_EQ(soft.getSize(), 1u);
  EXPECT_EQ(soft.getMinRT(), 1.0);

  PeakMap reset = map;
  // Also removes meta values and file path and resets the ranges, but chromatograms stay and the
  // stored peak count keeps its old value of 1.
  reset.clearSpectraAndSettings();
  EXPECT_TRUE(reset.empty());
  EXPECT_EQ(reset.getChromatograms().size(), 1u);
  EXPECT_FALSE(reset.metaValueExists("U"));
  EXPECT_TRUE(reset.getLoadedFilePath().empty());
  EXPECT_EQ(reset.getMinRT(), DBL_MAX);
  EXPECT_EQ(reset.getSize(), 1u);

  map.clear(true);
  EXPECT_TRUE(map.getChromatograms().empty());
  EXPECT_TRUE(map.getMSLevels().empty());
  EXPECT_EQ(map.getSize(), 0u);
  EXPECT_FALSE(map.metaValueExists("U"));
}

TEST(MSExperiment, SortSpectraByRTThenPeaksByPosition)
{
  PeakMap map;
  map.push_back(spectrum(3.0, 1, {5.0, 1.0}));
  // NaN is neither less nor greater than any number, so a plain comparison would give no valid
  // order; such spectra must end up last.
  map.push_back(spectrum(std::nan(""), 1, {}));
  map.push_back(spectrum(1.0, 2, {2.0}));
  map.push_back(spectrum(3.0, 2, {9.0, 4.0, 6.0}));
  // With false the spectra are reordered while the peaks inside them stay as they are: the first
  // peak at RT 3.0 is still 5.0.
  map.sortSpectra(false);
  EXPECT_EQ(map[0].getRT(), 1.0);
  EXPECT_EQ(map[1].getMSLevel(), 1u);  // equal RTs keep their order
  EXPECT_EQ(map[2].getMSLevel(), 2u);
  EXPECT_TRUE(std::isnan(map[3].getRT()));
  EXPECT_EQ(map[1][0].getPos(), 5.0);
  // Sorts the peaks inside every spectrum as well; the order of the spectra is already right and
  // stays.
  map.sortSpectra();
  EXPECT_EQ(map[1][0].getPos(), 1.0);
  EXPECT_EQ(map[2][0].getPos(), 4.0);
  EXPECT_EQ(map[2][2].getPos(), 9.0);
}
