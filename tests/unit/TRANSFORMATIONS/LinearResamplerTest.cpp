/*
 * Checks how resampling moves a spectrum onto an evenly spaced grid that starts at its smallest
 * position. Each point between two grid positions gives both a part of its intensity, the nearer
 * one more, so the total is kept. A helper builds a resampler with a given spacing, the spectrum
 * is changed in place, and another helper compares the resulting grid with hand-computed values.
 * Further tests cover unsorted, NaN, empty and oversized input and refused spacings.
 */
#include <Tarvex/TRANSFORMATIONS/LinearResampler.h>

#include "support/ProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace Tarvex;
using Tarvex::ProfileFixtures::spectrumOf;

namespace
{
  LinearResampler resamplerWithSpacing(double spacing)
  {
    LinearResampler resampler;
    resampler.setLogType(ProgressLogger::NONE);
    Param parameters = resampler.getDefaults();
    parameters.setValue("spacing", spacing);
    // An unusable spacing is refused in here, so the tests for bad spacings need no spectrum:
    // building the resampler already throws.
    resampler.setParameters(parameters);
    return resampler;
  }

  void expectPeaks(const MSSpectrum<Peak1D>& spectrum, std::initializer_list<std::pair<double, float>> expected)
  {
    // A failed ASSERT leaves this helper at once, which keeps the loop below from indexing past
    // the end of a spectrum that is too short.
    ASSERT_EQ(spectrum.size(), expected.size());
    std::size_t i = 0;
    for (const auto& [position, intensity] : expected)
    {
      EXPECT_DOUBLE_EQ(spectrum[i].getPos(), position) << "grid point " << i;
      EXPECT_FLOAT_EQ(spectrum[i].getIntensity(), intensity) << "grid point " << i;
      ++i;
    }
  }

  float totalIntensity(const MSSpectrum<Peak1D>& spectrum)
  {
    return std::accumulate(spectrum.begin(), spectrum.end(), 0.0f,
                           [](float sum, const Peak1D& p) { return sum + p.getIntensity(); });
  }
}

TEST(LinearResampler, SplitsIntensityBetweenGridNeighboursAndKeepsTheSum)
{
  auto spectrum = spectrumOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
  spectrum.setRT(12.5);
  spectrum.setNativeID("scan=7");
  resamplerWithSpacing(2.0).rasterSpectrum(spectrum);
  // The points at 1 and 3 lie halfway and give 0.5 to each side, so the grid gets 1 + 0.5, 0.5 + 1
  // + 0.5 and 0.5 + 1.
  expectPeaks(spectrum, {{0, 1.5f}, {2, 2.0f}, {4, 1.5f}});
  EXPECT_FLOAT_EQ(totalIntensity(spectrum), 5.0f);
  EXPECT_EQ(spectrum.getRT(), 12.5);
  EXPECT_EQ(spectrum.getNativeID(), "scan=7");
}

TEST(LinearResampler, LastPointOnTheLastGridPositionGivesItAllToIt)
{
  auto spectrum = spectrumOf({{0, 1}, {1, 2}, {4, 8}});
  resamplerWithSpacing(2.0).rasterSpectrum(spectrum);
  expectPeaks(spectrum, {{0, 2.0f}, {2, 1.0f}, {4, 8.0f}});
}

TEST(LinearResampler, GridCoversAPartialLastStep)
{
  auto spectrum = spectrumOf({{1, 1}, {2, 1}, {3.5, 2}});
  resamplerWithSpacing(2.0).rasterSpectrum(spectrum);
  // N = ceil(2.5 / 2 + 1) = 3: grid 1, 3, 5
  expectPeaks(spectrum, {{1, 1.5f}, {3, 0.5f + 1.5f}, {5, 0.5f}});
}

TEST(LinearResampler, UnsortedInputIsResampledOverItsWholeRange)
{
  auto unsorted = spectrumOf({{4, 1}, {0, 1}, {3, 1}, {1, 1}, {2, 1}});
  resamplerWithSpacing(2.0).rasterSpectrum(unsorted);
  expectPeaks(unsorted, {{0, 1.5f}, {2, 2.0f}, {4, 1.5f}});

  // Taking the first and last point as the range would give a length of -10 here; the smallest and
  // largest position have to be used.
  auto descending = spectrumOf({{10, 4}, {5, 2}, {0, 1}});
  resamplerWithSpacing(5.0).rasterSpectrum(descending);
  expectPeaks(descending, {{0, 1}, {5, 2}, {10, 4}});
}

TEST(LinearResampler, NaNPositionsAreSkipped)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN stands first, in the middle and last, so neither end of the spectrum can serve as the
  // start of the range. The intensity of 100 would show up in the sums if such a point were
  // counted.
  auto spectrum = spectrumOf({{nan, 100}, {0, 1}, {nan, 100}, {2, 1}, {nan, 100}});
  resamplerWithSpacing(1.0).rasterSpectrum(spectrum);
  expectPeaks(spectrum, {{0, 1}, {1, 0}, {2, 1}});

  auto only_nan = spectrumOf({{nan, 3}});
  resamplerWithSpacing(1.0).rasterSpectrum(only_nan);
  // Only the intensity is compared, because a NaN position would not equal itself.
  ASSERT_EQ(only_nan.size(), 1u);
  EXPECT_FLOAT_EQ(only_nan[0].getIntensity(), 3.0f);
}

TEST(LinearResampler, EmptyAndSinglePointSpectra)
{
  MSSpectrum<Peak1D> empty;
  resamplerWithSpacing(1.0).rasterSpectrum(empty);
  EXPECT_TRUE(empty.empty());

  auto single = spectrumOf({{3, 7}});
  resamplerWithSpacing(1.0).rasterSpectrum(single);
  expectPeaks(single, {{3, 7}});
}

TEST(LinearResampler, SpacingMustBeAPositiveFiniteNumber)
{
  for (double spacing : {0.0, -1.0})
  {
    EXPECT_THROW(resamplerWithSpacing(spacing), Exception::IllegalArgument) << "spacing " << spacing;
  }
  // NaN and beyond the largest double: refused by the parameter's own check
  for (double spacing : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
  {
    EXPECT_THROW(resamplerWithSpacing(spacing), Exception::InvalidParameter) << "spacing " << spacing;
  }
}

TEST(LinearResampler, RefusesAGridTooLargeToIndex)
{
  // 1e300 / 1e-10 exceeds the largest double, so the number of grid points is not even finite. The
  // spectrum must still hold its two points after the refusal.
  auto spectrum = spectrumOf({{0, 1}, {1e300, 1}});
  EXPECT_THROW(resamplerWithSpacing(1e-10).rasterSpectrum(spectrum), Exception::IllegalArgument);
  ASSERT_EQ(spectrum.size(), 2u);
}

TEST(LinearResampler, RasterMapResamplesEverySpectrumOnItsOwnGrid)
{
  PeakMap map;
  map.push_back(spectrumOf({{0, 1}, {1, 1}, {2, 1}}));
  map.push_back(spectrumOf({{0.5, 2}, {1.5, 2}}));
  MSChromatogram<ChromatogramPeak> chromatogram;
  chromatogram.push_back(ChromatogramPeak(1.0, 5.0));
  chromatogram.push_back(ChromatogramPeak(1.3, 5.0));
  map.addChromatogram(chromatogram);

  resamplerWithSpacing(2.0).rasterMap(map);
  expectPeaks(map[0], {{0, 1.5f}, {2, 1.5f}});
  // The grid starts at the spectrum's own 0.5. The point at 1.5 lies halfway to 2.5 and splits
  // into 1 and 1, which gives 2 + 1 and 1.
  expectPeaks(map[1], {{0.5, 3.0f}, {2.5, 1.0f}});
  // The chromatogram's points are only 0.3 apart, yet both remain: rasterMap leaves chromatograms
  // alone.
  EXPECT_EQ(map.getChromatograms()[0].size(), 2u);
}
