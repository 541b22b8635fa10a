/*
 * Checks Gaussian smoothing on two levels: an algorithm that tabulates a kernel and averages plain
 * position and intensity vectors, and a filter that is configured by parameters and rewrites
 * spectra and chromatograms in place. The algorithm is initialised with a width and a table
 * spacing before it smooths, while the filter gets its settings through setParameters, which
 * already throws for a width of 0. Many expected values follow from sigma being one eighth of the
 * width and the table ending at four sigma, so a width of 0.8 reaches 0.4 to either side.
 */
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  // Starts from the defaults, so the ppm tolerance keeps its default value. An unusable width
  // throws in here, before any smoothing.
  GaussFilter filterWithWidth(double width, bool use_ppm = false)
  {
    GaussFilter filter;
    Param parameters = filter.getDefaults();
    parameters.setValue("gaussian_width", width);
    parameters.setValue("use_ppm_tolerance", use_ppm ? "true" : "false");
    filter.setParameters(parameters);
    return filter;
  }

  // Pairs the two lists by index; `intensities` must be at least as long as `positions`.
  MSSpectrum<Peak1D> profile(const std::vector<double>& positions, const std::vector<float>& intensities)
  {
    MSSpectrum<Peak1D> spectrum;
    for (std::size_t i = 0; i < positions.size(); ++i) spectrum.push_back(Peak1D(positions[i], intensities[i]));
    return spectrum;
  }

  /// Exposes the protected operations for direct checks.
  class InspectableGaussAlgorithm : public GaussFilterAlgorithm
  {
  public:
    using GaussFilterAlgorithm::kernelAverage_;
    using GaussFilterAlgorithm::kernelValue_;
  };
}

TEST(GaussFilterAlgorithm, TabulatesANormalisedGaussianOverFourSigma)
{
  GaussFilterAlgorithm algorithm;
  algorithm.initialize(0.8, 0.01, 10.0, false); // sigma 0.1
  const auto& kernel = algorithm.getKernel();
  ASSERT_EQ(kernel.size(), 41u); // distances 0 .. 0.4 = 4 sigma
  const double sigma = 0.1;
  EXPECT_NEAR(kernel[0], 1.0 / (sigma * std::sqrt(2.0 * M_PI)), 1e-12);
  // Entry 10 lies at distance 0.1, one sigma, and entry 40 at four sigma, hence exp(-1/2) and
  // exp(-16/2).
  EXPECT_NEAR(kernel[10] / kernel[0], std::exp(-0.5), 1e-12);
  EXPECT_NEAR(kernel[40] / kernel[0], std::exp(-8.0), 1e-12);
  // the table integrates to 1 over both sides
  double area = 0.0;
  // Each trapezoid would carry a factor of one half, which cancels against counting both sides of
  // the symmetric kernel. The tails beyond four sigma are missing from the sum, so the tolerance
  // is wider than elsewhere.
  for (std::size_t k = 1; k < kernel.size(); ++k) area += (kernel[k - 1] + kernel[k]) * 0.01;
  EXPECT_NEAR(area, 1.0, 1e-3);
}

TEST(GaussFilterAlgorithm, RefusesWidthsAndSpacingsThatAreNotPositive)
{
  GaussFilterAlgorithm algorithm;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is listed because a test such as width <= 0 is false for it. The last pair is positive in
  // both values but would need a table of about 5e17 entries.
  for (auto [width, spacing] : {std::pair{0.0, 0.01}, {-1.0, 0.01}, {nan, 0.01}, {0.2, 0.0}, {0.2, nan}, {1e9, 1e-9}})
  {
    EXPECT_THROW(algorithm.initialize(width, spacing, 10.0, false), Exception::IllegalArgument)
        << "width " << width << ", spacing " << spacing;
  }
  EXPECT_THROW(filterWithWidth(0.0), Exception::IllegalArgument);
}

TEST(GaussFilterAlgorithm, KernelValueInterpolatesAndStaysInsideTheTable)
{
  InspectableGaussAlgorithm algorithm;
  algorithm.initialize(0.8, 0.1, 10.0, false); // sigma 0.1, table at 0, 0.1, .. 0.4
  const auto& kernel = algorithm.getKernel();
  // Halfway between the entries at 0 and 0.1, so both weigh one half.
  EXPECT_NEAR(algorithm.kernelValue_(0.05), 0.5 * (kernel[0] + kernel[1]), 1e-12);
  EXPECT_DOUBLE_EQ(algorithm.kernelValue_(0.4), kernel[4]);
  // beyond the table and NaN distances read the table's last value instead of past its end
  EXPECT_DOUBLE_EQ(algorithm.kernelValue_(7.0), kernel.back());
  EXPECT_DOUBLE_EQ(algorithm.kernelValue_(std::numeric_limits<double>::quiet_NaN()), kernel.back());
}

TEST(GaussFilterAlgorithm, ConstantProfileStaysConstantInside)
{
  std::vector<double> positions, intensities, positions_out, intensities_out;
  for (int i = 0; i < 50; ++i)
  {
    positions.push_back(i * 0.05);
    intensities.push_back(3.0);
  }
  GaussFilterAlgorithm algorithm;
  algorithm.initialize(0.4, 0.001, 10.0, false);
  EXPECT_TRUE(algorithm.smoothProfile(positions, intensities, positions_out, intensities_out));
  EXPECT_EQ(positions_out, positions);
  // Dividing by the sum of the weights keeps 3.0 even at point 1, where the start of the profile
  // cuts the window off.
  for (std::size_t i = 1; i + 1 < positions.size(); ++i) EXPECT_NEAR(intensities_out[i], 3.0, 1e-12) << i;
}

TEST(GaussFilterAlgorithm, PointWithoutNeighboursInReachBecomesZero)
{
  InspectableGaussAlgorithm algorithm;
  algorithm.initialize(0.2, 0.001, 10.0, false); // reach about 0.1
  const std::vector<double> positions{0.0, 1.0, 1.05, 1.1, 5.0, 9.0, 9.05, 10.0};
  const std::vector<double> intensities{1, 1, 2, 1, 7, 1, 1, 1};
  // kernelAverage_ takes the intensities before the positions, the reverse of smoothProfile; both
  // are vectors of double, so a swap would compile. Point 4 has its neighbours 3.9 and 4.0 away
  // and gives 0, not its own intensity of 7.
  EXPECT_EQ(algorithm.kernelAverage_(4, intensities, positions), 0.0);
  // The neighbours at 1.0 and 1.1 are within reach, so the result lies between their 1 and the
  // point's own 2.
  EXPECT_GT(algorithm.kernelAverage_(2, intensities, positions), 1.0);
  // the profile's first and last points are never neighbours of another point
  EXPECT_EQ(algorithm.kernelAverage_(0, intensities, positions), 0.0);
}

TEST(GaussFilterAlgorithm, NaNPositionDoesNotReadOutsideTheKernel)
{
  InspectableGaussAlgorithm algorithm;
  algorithm.initialize(0.4, 0.001, 10.0, false);
  const std::vector<double> positions{0.0, 0.1, std::numeric_limits<double>::quiet_NaN(), 0.3, 0.4};
  const std::vector<double> intensities{1, 1, 1, 1, 1};
  std::vector<double> positions_out, intensities_out;
  algorithm.smoothProfile(positions, intensities, positions_out, intensities_out);
  // Distances from point 2 are NaN, so no particular intensity is expected; only one output per
  // input point is required.
  EXPECT_EQ(intensities_out.size(), 5u);
}

TEST(GaussFilter, FindsParametersWithinBoundsThatGiveNoKernel)
{
  struct Case
  {
    double width;
    double ppm_tolerance;
    bool use_ppm;
    const char* unusable; // empty when usable
  };
  // 1e-322 is above zero, yet dividing it by 50 already gives 0, so a check for a positive width
  // alone would not be enough. A ppm tolerance of 0 matters only when ppm mode is on.
  const Case cases[] = {
      {0.2, 10.0, false, ""},
      {0.0, 10.0, false, "gaussian_width"},
      {1e-322, 10.0, false, "gaussian_width"},
      {0.2, 0.0, false, ""},
      {0.2, 0.0, true, "ppm_tolerance"},
  };
  for (const Case& c : cases)
  {
    Param parameters = GaussFilter().getDefaults();
    parameters.setValue("gaussian_width", c.width);
    parameters.setValue("ppm_tolerance", c.ppm_tolerance);
    parameters.setValue("use_ppm_tolerance", c.use_ppm ? "true" : "false");
    String name, reason;
    EXPECT_EQ(GaussFilter::findUnusableParameter(parameters, name, reason), *c.unusable != '\0') << c.width;
    // For usable parameters this requires the name to be left empty.
    EXPECT_EQ(name, c.unusable) << c.width;
    if (*c.unusable == '\0')
    {
      // A usable verdict has to agree with setParameters, which must then accept the same values.
      EXPECT_NO_THROW(GaussFilter().setParameters(parameters)) << c.width;
    }
  }
}

TEST(GaussFilter, SpectrumWithTwoPointsIsWrittenBackEvenWhenAllZero)
{
  auto spectrum = profile({1.0, 1.1}, {5.0f, 6.0f});
  filterWithWidth(0.2).smoothSpectrum(spectrum);
  EXPECT_EQ(spectrum.getType(), SpectrumSettings::PROFILE);
  // Both points are ends of the profile, so neither counts as a neighbour of the other and both
  // averages are 0.
  EXPECT_EQ(spectrum[0].getIntensity(), 0.0f);
  EXPECT_EQ(spectrum[1].getIntensity(), 0.0f);
  EXPECT_EQ(spectrum[1].getPos(), 1.1);
}

TEST(GaussFilter, NoSignalKeepsTheIntensitiesAndSaysSo)
{
  auto spectrum = profile({0.0, 1.0, 2.0, 3.0}, {1.0f, 2.0f, 3.0f, 4.0f});
  spectrum.setRT(12.5);
  testing::internal::CaptureStderr();
  // The points are 1.0 apart and the kernel reaches about 0.1, so each average is 0. Unlike the
  // spectrum of two points, this one keeps its old intensities.
  filterWithWidth(0.2).smoothSpectrum(spectrum);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "Found no signal. The gaussian width is probably smaller than the spacing in your profile data. "
                     "Try to use a bigger width. The error occured in the spectrum with retention time 12.5.\n");
  EXPECT_EQ(spectrum[2].getIntensity(), 3.0f);

  // With a retention time of -1 the message loses its last sentence and the line break with it.
  spectrum.setRT(-1.0);
  testing::internal::CaptureStderr();
  filterWithWidth(0.2).smoothSpectrum(spectrum);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Found no signal. The gaussian width is probably smaller than the spacing in your profile data. "
            "Try to use a bigger width.");
}

TEST(GaussFilter, ChromatogramsAreSmoothedButNotInPpmMode)
{
  MSChromatogram<ChromatogramPeak> chromatogram;
  for (int i = 0; i < 20; ++i) chromatogram.push_back(ChromatogramPeak(i * 0.1, i == 10 ? 10.0 : 0.0));
  GaussFilter filter = filterWithWidth(0.8);
  filter.smoothChromatogram(chromatogram);
  ASSERT_EQ(chromatogram.size(), 20u);
  EXPECT_LT(chromatogram[10].getIntensity(), 10.0);
  EXPECT_GT(chromatogram[9].getIntensity(), 0.0);
  // Points 9 and 11 lie one sigma from the peak on opposite sides. Positions such as 11 * 0.1 are
  // rounded, so the symmetry holds only approximately.
  EXPECT_NEAR(chromatogram[9].getIntensity(), chromatogram[11].getIntensity(), 1e-9);

  GaussFilter ppm = filterWithWidth(0.8, true);
  try
  {
    ppm.smoothChromatogram(chromatogram);
    // FAIL leaves the test at once; it is reached only if the call did not throw.
    FAIL() << "ppm mode on a chromatogram must be refused";
  }
  catch (const Exception::IllegalArgument& e)
  {
    EXPECT_STREQ(e.getMessage(), "GaussFilter: Cannot use ppm tolerance on chromatograms");
  }
}

TEST(GaussFilter, PpmModeWidensTheKernelWithThePosition)
{
  // at position 1000 with 10 ppm the width is 10 * 1000 * 1e-5 = 0.1; at 2000 it is 0.2
  std::vector<double> positions;
  std::vector<float> intensities;
  for (int i = 0; i < 40; ++i)
  {
    positions.push_back(1000.0 + i * 0.01);
    intensities.push_back(i == 20 ? 10.0f : 0.0f);
  }
  auto low = profile(positions, intensities);
  // Shifting the positions keeps spacing and intensities, so the two spectra differ only in the
  // width derived from the position.
  for (double& p : positions) p += 1000.0;
  auto high = profile(positions, intensities);
  GaussFilter filter = filterWithWidth(0.2, true);
  filter.smoothSpectrum(low);
  filter.smoothSpectrum(high);
  // Sigma is about 1.25 points at 1000 and 2.5 points at 2000. The wider kernel lowers the peak
  // more, and point 24, four points away, lies at 1.6 sigma instead of 3.2 and receives more.
  EXPECT_GT(low[20].getIntensity(), high[20].getIntensity());
  EXPECT_LT(low[24].getIntensity(), high[24].getIntensity());
}
