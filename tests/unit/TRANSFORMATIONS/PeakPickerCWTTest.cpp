/*
 * Runs the wavelet peak picker on synthetic profiles whose peak centres, widths and heights are
 * known, and compares the picked peaks with those numbers. Gaussian peaks are laid over a small
 * repeating ripple, a picker is built from a few named parameters, and the centroided result is
 * checked for positions, thresholds and the float arrays that run parallel to the peaks. Whole
 * experiments are picked too, including scans that yield nothing.
 */
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerCWT.h>

#include "support/GaussianPeak.h"
#include "support/ProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tarvex;

namespace
{
  struct Gauss
  {
    double centre, fwhm, height;
  };

  /// Profile on 0 .. 20 in steps of 0.01 (2001 points) with a small ripple as baseline noise.
  MSSpectrum<> profile(std::initializer_list<Gauss> peaks)
  {
    const auto intensity = [&](double x) {
      // Rounding recovers the point number, as x / 0.01 can land just beside a whole number. The
      // ripple then repeats every 11 points: 2.0, 2.4, 2.8, 2.1 and so on, staying between 2.0 and
      // 3.0.
      const long point = std::lround(x / 0.01);  // the ripple goes by point
      double y = 2.0 + ((point * 37) % 11) * 0.1;
      for (const Gauss& g : peaks) y += Tarvex::Test::GaussianPeak::withFwhm(g.centre, g.fwhm, g.height)(x);
      return y;
    };
    return ProfileFixtures::sampledProfile(intensity, 0.0, 0.01, 2001);
  }

  PeakPickerCWT pickerWith(std::initializer_list<std::pair<const char*, DataValue>> values)
  {
    return ProfileFixtures::pickerWith<PeakPickerCWT>("SignalToNoiseEstimationParameter:write_log_messages", values);
  }
}

TEST(PeakPickerCWT, FindsPeaksWithBoundsAndDocumentedArrays)
{
  const MSSpectrum<> in = profile({{5.0, 0.1, 500.0}, {12.3, 0.1, 300.0}});
  MSSpectrum<> out;
  pickerWith({{"peak_width", 0.1}, {"signal_to_noise", 3.0}, {"thresholds:peak_bound", 30.0}}).pick(in, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.getType(), SpectrumSettings::CENTROID);
  EXPECT_NEAR(out[0].getPos(), 5.0, 0.002);
  EXPECT_NEAR(out[1].getPos(), 12.3, 0.002);
  // The height of 500 sits on a baseline of 2 to 3, which the picker does not subtract.
  EXPECT_NEAR(out[0].getIntensity(), 503.0, 3.0);

  const auto& arrays = out.getFloatDataArrays();
  // Must stop the test on failure, because the arrays are indexed up to 8 below.
  ASSERT_EQ(arrays.size(), 9u);
  for (int a = 0; a < PeakPickerCWT::ARRAY_COUNT; ++a)
  {
    EXPECT_EQ(arrays[a].getName(), PeakPickerCWT::array_names[a]);
    EXPECT_EQ(arrays[a].size(), out.size());
  }
  EXPECT_EQ(arrays[7].getName(), "LeftBoundMZ");
  EXPECT_EQ(arrays[8].getName(), "RightBoundMZ");
  for (std::size_t k = 0; k < out.size(); ++k)
  {
    // Half the width at half maximum is 0.05, so the bounds have to lie further down the flanks
    // than half height.
    EXPECT_LT(arrays[PeakPickerCWT::LEFT_BOUND][k], out[k].getPos() - 0.05);
    EXPECT_GT(arrays[PeakPickerCWT::RIGHT_BOUND][k], out[k].getPos() + 0.05);
    EXPECT_NEAR(arrays[PeakPickerCWT::FWHM][k], 0.1, 0.01);
    EXPECT_GT(arrays[PeakPickerCWT::SIGNAL_TO_NOISE][k], 3.0);
  }
  EXPECT_NEAR(arrays[PeakPickerCWT::AREA][0], 500.0 * 0.1 * 1.0644, 10.0); // Gaussian area + baseline
}

TEST(PeakPickerCWT, ThresholdsAndWidthBound)
{
  // A narrow peak, a wide one (5 x the expected width) and a low one.
  const MSSpectrum<> in = profile({{4.0, 0.1, 400.0}, {10.0, 0.5, 400.0}, {16.0, 0.1, 20.0}});
  MSSpectrum<> out;
  pickerWith({{"peak_width", 0.1}, {"thresholds:peak_bound", 30.0}}).pick(in, out);
  ASSERT_EQ(out.size(), 2u); // no width bound: narrow and wide
  EXPECT_NEAR(out[1].getPos(), 10.0, 0.01);

  // The factor multiplies the expected width: 3.0 x 0.1 = 0.3 lets the 0.1 peak through and
  // rejects the 0.5 one.
  pickerWith({{"peak_width", 0.1}, {"thresholds:peak_bound", 30.0}, {"fwhm_upper_bound_factor", 3.0}}).pick(in, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].getPos(), 4.0, 0.002);

  // With its baseline the low peak reaches 22 to 23, under the bound of 30 but over 5. The wide
  // peak stays rejected, so the two results are the narrow and the low one.
  pickerWith({{"peak_width", 0.1}, {"thresholds:peak_bound", 5.0}, {"fwhm_upper_bound_factor", 3.0}}).pick(in, out);
  EXPECT_EQ(out.size(), 2u); // the low one passes a lower bound
}

TEST(PeakPickerCWT, PickExperimentKeepsOneSpectrumPerScan)
{
  PeakMap in;
  in.addSpectrum(profile({{5.0, 0.1, 500.0}}));
  in.addSpectrum(MSSpectrum<>());
  // Ripple without a peak: at most 3.0, far below the bound of 30.
  in.addSpectrum(profile({}));
  in[1].setRT(2.5);
  PeakMap out;
  pickerWith({{"peak_width", 0.1}, {"thresholds:peak_bound", 30.0}}).pickExperiment(in, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].size(), 1u);
  EXPECT_TRUE(out[1].empty());
  EXPECT_EQ(out[1].getRT(), 2.5);
  // A scan without points still carries the nine arrays, so a reader can index them without a
  // special case.
  EXPECT_EQ(out[1].getFloatDataArrays().size(), 9u);
  EXPECT_TRUE(out[2].empty());
}
