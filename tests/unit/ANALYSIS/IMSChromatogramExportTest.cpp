/*
 * Checks how drift-time chromatograms are extracted from a peak map around a feature, using
 * synthetic maps whose intensities encode RT and drift. A map is built, sometimes thinned out,
 * then handed to the exporter with a feature whose drift selects the points. The output objects
 * are reused between calls, so a call must also replace what an earlier one left behind.
 */
#include <Tarvex/ANALYSIS/IMS/IMSChromatogramExport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Tarvex;

namespace
{
  /// Spectra at the given RTs (in that order) on the drift grid 1.0, 1.1, ..., 2.0, with the
  /// intensity 100 * RT + 10 * drift, so that every point tells where it came from.
  PeakMap gridMap(const std::vector<double>& rts)
  {
    PeakMap map;
    for (double rt : rts)
    {
      PeakMap::SpectrumType spectrum;
      spectrum.setRT(rt);
      for (int j = 0; j <= 10; ++j)
      {
        const double drift = 1.0 + 0.1 * j;
        spectrum.emplace_back(drift, static_cast<float>(100.0 * rt + 10.0 * drift));
      }
      map.push_back(spectrum);
    }
    return map;
  }

  Feature featureAt(double rt, double drift, std::uint64_t id)
  {
    Feature feature(rt, drift, 1.0f);
    feature.setUniqueId(id);
    return feature;
  }
}

TEST(IMSChromatogramExport, OnePointPerSpectrumInRTOrderAtTheDriftPosition)
{
  // The RTs are out of order on purpose. Index 1 is the spectrum at RT 1.0, so clearing it leaves
  // RT 3.0 and 2.0, which must come out as 2.0 and 3.0.
  PeakMap map = gridMap({3.0, 1.0, 2.0});
  map[1].clear(false); // a spectrum without peaks gives no point
  IMSChromatogramExport exporter;
  Param p = exporter.getParameters();
  // With 0.04, a drift of 1.43 still reaches the grid point 1.4 (0.03 away) but not 1.5 (0.07
  // away). Further down, 1.45 lies 0.05 from both neighbours and finds nothing.
  p.setValue("drift_tolerance", 0.04);
  exporter.setParameters(p);

  IMSChromatogramExport::ChromatogramType chromatogram;
  // The id is above the largest signed 64-bit integer, so the text comparison below fails if it
  // passes through a signed or floating-point type.
  exporter.getChromatogram(featureAt(2.5, 1.43, 12345678901234567890ULL), map, chromatogram);
  ASSERT_EQ(chromatogram.size(), 2u);
  EXPECT_EQ(chromatogram[0].getRT(), 2.0);
  EXPECT_FLOAT_EQ(chromatogram[0].getIntensity(), 200.0f + 14.0f); // nearest grid point 1.4
  EXPECT_EQ(chromatogram[1].getRT(), 3.0);
  EXPECT_FLOAT_EQ(chromatogram[1].getIntensity(), 300.0f + 14.0f);
  EXPECT_EQ(chromatogram.getMetaValue("generating_feature").toString(), "12345678901234567890");
  EXPECT_EQ(chromatogram.getPrecursor().getMZ(), 1.43);
  EXPECT_EQ(chromatogram.getMZ(), 1.43);

  // between grid points beyond the tolerance: no data at all, so the profile is empty
  exporter.getChromatogram(featureAt(2.5, 1.45, 7), map, chromatogram);
  // The object still held two points and a meta value from the previous call; both must be gone.
  EXPECT_TRUE(chromatogram.empty());
  EXPECT_FALSE(chromatogram.metaValueExists("generating_feature"));
}

TEST(IMSChromatogramExport, SpectraWithoutAPeakNearTheDriftGiveZero)
{
  PeakMap map = gridMap({1.0, 2.0});
  map[1].erase(map[1].begin() + 3, map[1].end()); // second spectrum ends at drift 1.2
  IMSChromatogramExport exporter;
  IMSChromatogramExport::ChromatogramType chromatogram;
  exporter.getChromatogram(featureAt(1.0, 1.8, 1), map, chromatogram);
  // The shortened spectrum still has peaks, so it yields a point of intensity 0, unlike a spectrum
  // without peaks, which yields no point. The first one gives 100 * 1.0 + 10 * 1.8 = 118.
  ASSERT_EQ(chromatogram.size(), 2u);
  EXPECT_FLOAT_EQ(chromatogram[0].getIntensity(), 118.0f);
  EXPECT_EQ(chromatogram[1].getIntensity(), 0.0);
}

TEST(IMSChromatogramExport, NoDataGivesEmptyProfiles)
{
  IMSChromatogramExport exporter;
  IMSChromatogramExport::ChromatogramType chromatogram;
  IMSChromatogramExport::SpectrumType spectrum;
  for (const PeakMap& map : {PeakMap(), gridMap({1.0})})
  {
    // 50.0 lies far outside the grid, and NaN makes ordered comparisons false, so a search by
    // drift must cope with it too.
    for (double drift : {50.0, std::nan("")})
    {
      exporter.getChromatogram(featureAt(1.0, drift, 1), map, chromatogram);
      exporter.getChromatogram(featureAt(1.0, drift, 1), map, spectrum);
      EXPECT_TRUE(chromatogram.empty());
      EXPECT_TRUE(spectrum.empty());
    }
  }
}

TEST(IMSChromatogramExport, SpectrumFormAndUniqueIds)
{
  const PeakMap map = gridMap({1.0, 2.0});
  IMSChromatogramExport exporter;
  IMSChromatogramExport::SpectrumType spectrum;
  exporter.getChromatogram(featureAt(1.5, 1.2, 42), map, spectrum);
  ASSERT_EQ(spectrum.size(), 2u);
  // In the spectrum form the peak position holds the RT, not the drift. The intensity is 200 + 10
  // * 1.2 = 212.
  EXPECT_EQ(spectrum[1].getPos(), 2.0);
  EXPECT_FLOAT_EQ(spectrum[1].getIntensity(), 212.0f);
  EXPECT_EQ(spectrum.getRT(), 1.5);
  EXPECT_EQ(spectrum.getMSLevel(), 1u);
  EXPECT_EQ(spectrum.getMetaValue("generating_feature").toString(), "42");
  ASSERT_EQ(spectrum.getPrecursors().size(), 1u);
  EXPECT_EQ(spectrum.getPrecursors()[0].getMZ(), 1.2);

  // the same feature twice still gives two ids
  std::set<String> ids{spectrum.getNativeID()};
  IMSChromatogramExport::ChromatogramType chromatogram;
  for (int i = 0; i < 2; ++i)
  {
    exporter.getChromatogram(featureAt(1.5, 1.2, 42), map, chromatogram);
    ids.insert(chromatogram.getNativeID());
  }
  // One id comes from the spectrum and two from the chromatograms, so both output forms must avoid
  // each other's ids as well.
  EXPECT_EQ(ids.size(), 3u);
}
