/*
 * Tests single spectra and chromatograms: default values, ranges, the search for the nearest peak,
 * sorting and clearing. Both can carry data arrays that run parallel to the peaks, and much of the
 * sorting part checks that these stay aligned with them. Ranges are computed by updateRanges,
 * which has to be called after the peaks change.
 */
#include <Tarvex/KERNEL/MSSpectrum.h>
#include <Tarvex/KERNEL/MSChromatogram.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace Tarvex;

namespace
{
  // Intensities count up from 1 in the order given, whatever the positions are.
  MSSpectrum<> spectrumAt(std::initializer_list<double> positions)
  {
    MSSpectrum<> s;
    float intensity = 1.0f;
    for (double p : positions) s.push_back(Peak1D(p, intensity++));
    return s;
  }
}

TEST(MSSpectrum, DefaultsAndEmptyRanges)
{
  MSSpectrum<> s;
  EXPECT_EQ(s.getRT(), -1.0);
  EXPECT_EQ(s.getMSLevel(), 1u);
  EXPECT_TRUE(s.getName().empty());
  s.updateRanges();
  EXPECT_EQ(s.getPositionRange().minPosition(0), DBL_MAX);
  EXPECT_EQ(s.getPositionRange().maxPosition(0), -DBL_MAX);
  EXPECT_EQ(s.getMinInt(), DBL_MAX);
  EXPECT_EQ(s.getMaxInt(), -DBL_MAX);
}

TEST(MSSpectrum, NaNsDoNotChangeRanges)
{
  MSSpectrum<> s = spectrumAt({2.0, 5.0});
  // The added peak is NaN in both position and intensity, so neither range may take anything from
  // it.
  s.push_back(Peak1D(std::nan(""), std::nanf("")));
  s.updateRanges();
  EXPECT_EQ(s.getPositionRange().minPosition(0), 2.0);
  EXPECT_EQ(s.getPositionRange().maxPosition(0), 5.0);
  EXPECT_EQ(s.getMinInt(), 1.0);
  EXPECT_EQ(s.getMaxInt(), 2.0);
}

TEST(MSSpectrum, NearestPeak)
{
  MSSpectrum<> s = spectrumAt({4.0, 6.0, 9.0});
  struct Case { double value; std::size_t expected; };
  // The value 5.0 is equally far from 4.0 and 6.0, and the lower index wins. For 7.6 the distances
  // are 1.6 to 6.0 and 1.4 to 9.0, which gives index 2. Values outside the spectrum give its first
  // or last peak.
  for (Case c : {Case{5.0, 0}, Case{1.0, 0}, Case{100.0, 2}, Case{5.9, 1}, Case{7.6, 2}, Case{6.0, 1}})
  {
    EXPECT_EQ(s.nearestPeakIndex(c.value), c.expected) << "value " << c.value;
  }
  MSSpectrum<> empty;
  try
  {
    // Without peaks there is no index that could be returned, so the call throws.
    empty.nearestPeakIndex(1.0);
    FAIL() << "expected Precondition";
  }
  catch (const Exception::Precondition& e)
  {
    EXPECT_STREQ(e.getFile(), "KERNEL/MSSpectrum");
    EXPECT_STREQ(e.getFunction(), "<unknown>");
    EXPECT_STREQ(e.what(), "There must be at least one peak to determine the nearest peak!");
  }
}

TEST(MSSpectrum, SortCarriesDataArraysAlong)
{
  MSSpectrum<> s = spectrumAt({3.0, 1.0, 2.0});
  s.getFloatDataArrays().resize(1);
  // Each array entry is derived from the position of its peak: the peak at 3.0 has 30, "c" and 3.
  // After sorting, the loop can therefore check every entry against its own peak.
  s.getFloatDataArrays()[0].assign({30.0f, 10.0f, 20.0f});
  s.getStringDataArrays().resize(1);
  s.getStringDataArrays()[0].assign({"c", "a", "b"});
  s.getIntegerDataArrays().resize(1);
  s.getIntegerDataArrays()[0].assign({3, 1, 2});
  EXPECT_FALSE(s.peaksSortedByMZ());
  s.sortPeaksByMZ();
  ASSERT_TRUE(s.peaksSortedByMZ());
  for (std::size_t j = 0; j < 3; ++j)
  {
    EXPECT_EQ(s.getFloatDataArrays()[0][j], static_cast<float>(s[j].getPos() * 10));
    EXPECT_EQ(s.getStringDataArrays()[0][j], String(1, static_cast<char>('a' + j)));
    EXPECT_EQ(s.getIntegerDataArrays()[0][j], static_cast<int>(s[j].getPos()));
  }
}

TEST(MSSpectrum, SortLeavesArrayOfWrongLengthAlone)
{
  MSSpectrum<> s = spectrumAt({3.0, 1.0, 2.0});
  s.getFloatDataArrays().resize(2);
  s.getFloatDataArrays()[0].assign({30.0f, 10.0f, 20.0f});
  // One value for three peaks cannot be matched to them. Such an array is left as it is, while the
  // complete one beside it is still reordered.
  s.getFloatDataArrays()[1].assign({7.0f});
  s.sortPeaksByMZ();
  EXPECT_EQ(s.getFloatDataArrays()[0], (FloatDataArray{10.0f, 20.0f, 30.0f}));
  EXPECT_EQ(s.getFloatDataArrays()[1], (FloatDataArray{7.0f}));
}

TEST(MSSpectrum, SortedCountsEqualNeighboursAndShortLists)
{
  EXPECT_TRUE(spectrumAt({}).peaksSortedByMZ());
  EXPECT_TRUE(spectrumAt({1.0}).peaksSortedByMZ());
  // Equal neighbours count as sorted; the order need not be strict.
  EXPECT_TRUE(spectrumAt({1.0, 1.0, 2.0}).peaksSortedByMZ());
}

TEST(MSSpectrum, ClearKeepsOrDropsMetaData)
{
  MSSpectrum<> s = spectrumAt({1.0, 2.0});
  s.setRT(12.5);
  s.setMSLevel(2);
  s.setName("scan");
  s.setMetaValue("key", 1);
  s.getFloatDataArrays().resize(1);
  s.updateRanges();

  MSSpectrum<> kept = s;
  kept.clear(false);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.getRT(), 12.5);
  EXPECT_EQ(kept.getMSLevel(), 2u);
  EXPECT_EQ(kept.getName(), "scan");
  EXPECT_TRUE(kept.metaValueExists("key"));
  EXPECT_EQ(kept.getFloatDataArrays().size(), 1u);
  // Clearing without the metadata also leaves the range of the removed peaks in place until the
  // next update.
  EXPECT_EQ(kept.getPositionRange().minPosition(0), 1.0);

  s.clear(true);
  EXPECT_EQ(s, MSSpectrum<>());
  // The range is checked on its own, so this holds whether or not the comparison above looks at
  // ranges.
  EXPECT_EQ(s.getPositionRange(), DRange<1>::empty);
}

TEST(MSChromatogram, SortByRTAndClear)
{
  MSChromatogram<> c;
  c.push_back(ChromatogramPeak(2.0, 20.0));
  c.push_back(ChromatogramPeak(1.0, 10.0));
  c.getFloatDataArrays().resize(1);
  // Each value is the peak's time plus 0.5, so 1.5 must come first once the peak at 1.0 does.
  c.getFloatDataArrays()[0].assign({2.5f, 1.5f});
  c.sortPeaksByRT();
  EXPECT_TRUE(c.peaksSortedByRT());
  EXPECT_EQ(c[0].getRT(), 1.0);
  EXPECT_EQ(c.getFloatDataArrays()[0][0], 1.5f);
  c.setName("tic");
  c.clear(true);
  EXPECT_TRUE(c.getName().empty());
  EXPECT_TRUE(c.getFloatDataArrays().empty());
}
