// The baseline and extension rules of DriftRawIngest.
#include "DriftRawIngestAlgorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace Tarvex;

namespace
{
  void expectPeaks(const PeakMap::SpectrumType& spectrum, std::vector<std::pair<double, float>> expected)
  {
    // A size mismatch ends this helper before the loop could index past the end of the spectrum.
    // The assertion returns from the helper only, so the calling test goes on.
    ASSERT_EQ(spectrum.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      EXPECT_DOUBLE_EQ(spectrum[i].getPos(), expected[i].first) << "peak " << i;
      EXPECT_FLOAT_EQ(spectrum[i].getIntensity(), expected[i].second) << "peak " << i;
    }
  }

  PeakMap::SpectrumType spectrumOf(std::vector<std::pair<double, float>> peaks)
  {
    PeakMap::SpectrumType spectrum;
    for (auto [position, intensity] : peaks) spectrum.push_back(Peak1D(position, intensity));
    return spectrum;
  }
}

TEST(Baseline, MedianOfSpectrumMediansInsideTheWindow)
{
  PeakMap odd;
  odd.setMetaValue("B", 0.0);
  odd.push_back(spectrumOf({{0.6, 3.0f}, {0.2, 100.0f}}));
  odd.push_back(spectrumOf({{0.7, 0.0f}, {1.0, 1.0f}, {1.4, 9.0f}}));
  odd.push_back(spectrumOf({{1.0, 1.0f}, {1.2, 3.0f}, {2.0, 50.0f}}));
  odd.push_back(spectrumOf({{0.5, 70.0f}, {1.5, 70.0f}}));  // window borders excluded
  // The window runs from 0.5 to 1.5 without its borders. The spectra give medians 3, 1 and (1 + 3)
  // / 2 = 2, the fourth gives none, and the median of 1, 2 and 3 is 2. The peak at 0.2 is left out
  // although it follows one inside, so peaks needn't be sorted.
  EXPECT_DOUBLE_EQ(DriftRawIngestAlgorithm::determineBaseline(odd), 2.0);

  PeakMap even;
  even.setMetaValue("B", 0.0);
  even.push_back(spectrumOf({{1.0, 1.0f}}));
  even.push_back(spectrumOf({{1.0, 2.0f}}));
  EXPECT_DOUBLE_EQ(DriftRawIngestAlgorithm::determineBaseline(even), 1.5);
}

TEST(Baseline, GivenOrAbsentMedians)
{
  PeakMap borders;
  borders.setMetaValue("B", 0.0);
  borders.push_back(spectrumOf({{0.5, 4.0f}, {1.5, 4.0f}}));
  // With no peak strictly inside the window the baseline falls back to 0, not to the border
  // intensity 4.
  EXPECT_EQ(DriftRawIngestAlgorithm::determineBaseline(borders), 0.0);

  PeakMap given;
  given.setMetaValue("B", 5.0);
  given.push_back(spectrumOf({{1.0, 1.0f}, {3.0, 4.0f}, {4.0, 12.5f}}));
  // A nonzero "B" is taken as it is; the spectra alone would have given 1.
  const double baseline = DriftRawIngestAlgorithm::determineBaseline(given);
  EXPECT_EQ(baseline, 5.0);
  DriftRawIngestAlgorithm::subtractBaseline(given, baseline);
  // Intensities below the baseline are cut off at 0 rather than going negative, while 12.5 - 5 =
  // 7.5 remains.
  expectPeaks(given[0], {{1.0, 0.0f}, {3.0, 0.0f}, {4.0, 7.5f}});
}

TEST(Baseline, MediansAreOrderedBeforeTheirMedian)
{
  EXPECT_EQ(DriftRawIngestAlgorithm::medianOfSorted({7.0}), 7.0);
  EXPECT_EQ(DriftRawIngestAlgorithm::medianOfSorted({1.0, 4.0}), 2.5);
  PeakMap map;
  for (float median : {9.0f, 1.0f, 5.0f, 2.0f, 8.0f}) map.push_back(spectrumOf({{1.0, median}}));
  // This map has no "B" at all, and the baseline is determined from the spectra just as with a
  // value of 0.
  EXPECT_EQ(DriftRawIngestAlgorithm::determineBaseline(map), 5.0);

  // NaN comes after every number, in a spectrum's window and among the medians
  const float nan = std::nanf("");
  PeakMap with_nan;
  with_nan.push_back(spectrumOf({{0.7, nan}, {0.8, 1.0f}, {0.9, 2.0f}})); // median 2
  with_nan.push_back(spectrumOf({{1.0, nan}}));                           // median NaN
  with_nan.push_back(spectrumOf({{1.0, 9.0f}}));                          // median 9
  // The medians order as 2, 9, NaN, so the middle one is 9. A fixed place for NaN matters because
  // plain < gives sorting no consistent order once NaN is present.
  EXPECT_EQ(DriftRawIngestAlgorithm::determineBaseline(with_nan), 9.0);
}

TEST(RawFileExtension, LastDotToEnd)
{
  EXPECT_EQ(DriftRawIngestAlgorithm::fileExtension("run.dat"), ".dat");
  EXPECT_EQ(DriftRawIngestAlgorithm::fileExtension("run.DAT"), ".DAT");
  EXPECT_EQ(DriftRawIngestAlgorithm::fileExtension("dir.v2/run.tar.csv"), ".csv");
  // Path separators get no special treatment, so a dot in a directory name counts when the file
  // name has none.
  EXPECT_EQ(DriftRawIngestAlgorithm::fileExtension("dir.v2/run"), ".v2/run");
  EXPECT_EQ(DriftRawIngestAlgorithm::fileExtension("run"), "");
}
