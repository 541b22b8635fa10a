/*
 * Checks the cubic spline and the high-resolution peak picker on small hand-made inputs. The
 * spline is tested against functions with known values and derivatives. The picker is then run on
 * short intensity lists, where the extent of a peak can be followed point by point, and on sampled
 * Gaussians, where the apex is known. Further tests cover noise thresholds, errors from the noise
 * estimator, and whole experiments with mixed levels and a chromatogram.
 */
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/MATH/CubicSpline2d.h>
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerHiRes.h>

#include "support/GaussianPeak.h"
#include "support/ProfileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  // With the default start and step a point's position equals its index, so the expected positions
  // and bounds below can be read straight off the intensity lists.
  MSSpectrum<> spectrumOf(const std::vector<float>& intensities, double start = 0.0, double step = 1.0)
  {
    MSSpectrum<> s;
    for (std::size_t i = 0; i < intensities.size(); ++i)
      s.push_back(Peak1D(start + static_cast<double>(i) * step, intensities[i]));
    s.setType(SpectrumSettings::PROFILE);
    return s;
  }

  // The named parameter is passed separately from the values of the test; it belongs to the noise
  // estimator's section of the picker's parameters.
  PeakPickerHiRes pickerWith(std::initializer_list<std::pair<const char*, DataValue>> values)
  {
    return ProfileFixtures::pickerWith<PeakPickerHiRes>("SignalToNoise:write_log_messages", values);
  }

  MSSpectrum<> gaussian(double centre, double sigma, double height, std::size_t n, double start, double step)
  {
    return ProfileFixtures::sampledProfile(Tarvex::Test::GaussianPeak{centre, sigma, height}, start, step, n);
  }
}

TEST(CubicSpline2d, NaturalSplineInterpolatesAndDifferentiates)
{
  // A natural spline reproduces a straight line exactly.
  const CubicSpline2d line({0.0, 1.0, 3.0, 4.5}, {1.0, 3.0, 7.0, 10.0});
  for (double x : {0.0, 0.5, 2.0, 4.5}) EXPECT_NEAR(line.eval(x), 1.0 + 2.0 * x, 1e-12);
  EXPECT_NEAR(line.derivatives(2.2, 1), 2.0, 1e-12);
  EXPECT_NEAR(line.derivatives(2.2, 2), 0.0, 1e-12);

  // Through sin over a dense grid: knots hit, derivative close to cos, zero curvature at the ends.
  std::map<double, double> points;
  for (int i = 0; i <= 40; ++i) points[i * 0.1] = std::sin(i * 0.1);
  const CubicSpline2d spline(points);
  for (const auto& [x, y] : points) EXPECT_NEAR(spline.eval(x), y, 1e-12);
  // The derivative is compared well inside the range 0 to 4. Towards the right end the natural
  // condition forces zero curvature, whereas sin has about 0.76 there, so the spline departs from
  // it.
  for (double x : {0.55, 1.234, 2.9}) EXPECT_NEAR(spline.derivatives(x, 1), std::cos(x), 1e-3);
  EXPECT_NEAR(spline.derivatives(0.0, 2), 0.0, 1e-12);
  EXPECT_NEAR(spline.derivatives(4.0, 2), 0.0, 1e-9);

  // The rejected inputs in turn: a single point, a repeated x that would give an interval of
  // length zero, and lists of different length. On a valid spline, derivative order 0 is refused
  // too; eval gives the value itself.
  EXPECT_THROW(CubicSpline2d({1.0}, {1.0}), Exception::IllegalArgument);
  EXPECT_THROW(CubicSpline2d({1.0, 1.0, 2.0}, {1.0, 2.0, 3.0}), Exception::IllegalArgument);
  EXPECT_THROW(CubicSpline2d({1.0, 2.0}, {1.0}), Exception::IllegalArgument);
  EXPECT_THROW(line.derivatives(1.0, 0), Exception::IllegalArgument);
}

TEST(PeakPickerHiRes, ShortSpectrumGivesEmptyCentroidSpectrum)
{
  MSSpectrum<> in = spectrumOf({1, 5, 9, 5});
  in.setRT(12.5);
  in.setMSLevel(2);
  in.setName("scan 7");
  // The output starts with three points so that the test notices if old content survives a call
  // that finds nothing.
  MSSpectrum<> out = spectrumOf({3, 3, 3});
  PeakPickerHiRes::PeakBoundsList bounds;
  pickerWith({}).pickSpectrum(in, out, bounds);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(bounds.empty());
  // The other settings are taken over from the input, but the type must change from profile to
  // centroid even when nothing was picked.
  EXPECT_EQ(out.getType(), SpectrumSettings::CENTROID);
  EXPECT_EQ(out.getRT(), 12.5);
  EXPECT_EQ(out.getMSLevel(), 2u);
  EXPECT_EQ(out.getName(), "scan 7");
}

TEST(PeakPickerHiRes, SymmetricPeakApexAtCentre)
{
  // 201 points in steps of 0.1 cover 0 to 20, which puts the centre exactly on point 100. The
  // spline's maximum should therefore meet both the position and the height of the Gaussian.
  const MSSpectrum<> in = gaussian(10.0, 0.3, 1000.0, 201, 0.0, 0.1);
  MSSpectrum<> out;
  PeakPickerHiRes::PeakBoundsList bounds;
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(in, out, bounds);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_NEAR(out[0].getPos(), 10.0, 1e-6);
  EXPECT_NEAR(out[0].getIntensity(), 1000.0, 1.0);
  // The bounds must reach at least 0.5 from the centre, about 1.7 sigma, so a flank that stops
  // after a few points fails.
  EXPECT_LT(bounds[0].left_position, 9.5);
  EXPECT_GT(bounds[0].right_position, 10.5);
}

TEST(PeakPickerHiRes, FlanksEndAtZerosAndMissingPoints)
{
  const MSSpectrum<> in = spectrumOf({0, 0, 5, 10, 5, 0, 0, 0});

  // Without noise estimation and spacing tests both zeros are taken: five points, one peak.
  PeakPickerHiRes::PeakBoundsList bounds;
  MSSpectrum<> out;
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(in, out, bounds, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].getPos(), 3.0, 1e-6);
  // From the apex at 3 each flank takes the 5 and then one zero, ending at 1 and 5; the zeros
  // further out are not included.
  EXPECT_EQ(bounds[0].left_position, 1.0);
  EXPECT_EQ(bounds[0].right_position, 5.0);

  // With no misses allowed, the zero flank points (ratio 0) are not taken: three points, no peak.
  MSSpectrum<> strict_in = spectrumOf(std::vector<float>(30, 0.0f));
  // The same shape is moved into 30 zeros, with its apex now at 13. The tiny threshold of 0.01
  // switches the noise test on, while the nonzero points pass it easily.
  for (std::size_t i = 0; i < in.size(); ++i) strict_in[10 + i].setIntensity(in[i].getIntensity());
  bounds.clear();
  pickerWith({{"signal_to_noise", 0.01}, {"missing", 0}}).pickSpectrum(strict_in, out, bounds, false);
  EXPECT_TRUE(out.empty());
  // One allowed miss brings the zero flank points back in, giving the five points again and with
  // them a peak.
  pickerWith({{"signal_to_noise", 0.01}, {"missing", 1}}).pickSpectrum(strict_in, out, bounds, false);
  EXPECT_EQ(out.size(), 1u);

  // A zero neighbour disqualifies the apex.
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(spectrumOf({0, 3, 0, 10, 5, 2, 1, 0}), out, bounds, false);
  EXPECT_TRUE(out.empty());
}

TEST(PeakPickerHiRes, SplitPeakAndSpacingTests)
{
  // 9 at index 3 sits between higher points two places away (8 and 7): not a peak of its own.
  MSSpectrum<> out;
  PeakPickerHiRes::PeakBoundsList bounds;
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(spectrumOf({1, 8, 2, 9, 3, 7, 1, 0, 0}), out, bounds, false);
  ASSERT_EQ(out.size(), 1u);
  // This bound tells which maximum survived: the 7 at index 5, and not the 9 at index 3.
  EXPECT_GT(out[0].getPos(), 4.5);

  // An uneven grid: with spacing tests the wide gap ends the flank, without it does not.
  MSSpectrum<> uneven = spectrumOf({0, 2, 6, 10, 6, 2, 1, 0.5f, 0.2f});
  // Moves the first two points far to the left while keeping positions ascending. The gap from -20
  // to 2 is 22 wide, against a spacing of 1 elsewhere.
  uneven[1].setPos(-20.0);
  uneven[0].setPos(-21.0);
  PeakPickerHiRes::PeakBoundsList spaced, unspaced, infinite;
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(uneven, out, spaced, true);
  pickerWith({{"signal_to_noise", 0.0}}).pickSpectrum(uneven, out, unspaced, false);
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite limits leave the spacing tests switched on but impossible to fail, so the flank must
  // reach as far as it does with the tests off.
  pickerWith({{"signal_to_noise", 0.0}, {"spacing_difference", inf}, {"spacing_difference_gap", inf}})
      .pickSpectrum(uneven, out, infinite, true);
  ASSERT_EQ(spaced.size(), 1u);
  ASSERT_EQ(unspaced.size(), 1u);
  // The left flank runs 6 at 2, 2 at -20, 0 at -21. With spacing tests it stops before the gap;
  // without them it continues to the zero.
  EXPECT_EQ(spaced[0].left_position, 2.0);
  EXPECT_EQ(unspaced[0].left_position, -21.0);
  EXPECT_EQ(infinite[0].left_position, -21.0);
}

TEST(PeakPickerHiRes, PickExperimentLevelsTypesAndChromatograms)
{
  MSExperiment<> in;
  in.setComment("run");
  for (unsigned level : {1u, 2u, 1u})
  {
    MSSpectrum<> s = gaussian(5.0, 0.2, 500.0, 101, 0.0, 0.1);
    s.setMSLevel(level);
    in.addSpectrum(s);
  }
  MSChromatogram<> chromatogram;
  for (int i = 0; i < 60; ++i) chromatogram.push_back(ChromatogramPeak(i, Tarvex::Test::GaussianPeak{30.0, 3.0, 100.0}(i)));
  chromatogram.setName("trace");
  in.addChromatogram(chromatogram);

  MSExperiment<> out;
  std::vector<PeakPickerHiRes::PeakBoundsList> spectrum_bounds, chromatogram_bounds;
  pickerWith({{"signal_to_noise", 0.0}}).pickExperiment(in, out, spectrum_bounds, chromatogram_bounds);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.getComment(), "run");
  // Since skipped scans add no list, a place in spectrum_bounds is not a scan index: here there
  // are two lists for three scans.
  EXPECT_EQ(spectrum_bounds.size(), 2u); // the level-2 spectrum is copied and adds no list
  EXPECT_EQ(out[0].size(), 1u);
  EXPECT_EQ(out[1], in[1]);
  ASSERT_EQ(out.getChromatograms().size(), 1u);
  EXPECT_EQ(out.getChromatograms()[0].getName(), "trace");
  ASSERT_EQ(out.getChromatograms()[0].size(), 1u);
  EXPECT_NEAR(out.getChromatograms()[0][0].getRT(), 30.0, 1e-6);
  ASSERT_EQ(chromatogram_bounds.size(), 1u);

  // Every level picked: one list per scan.
  spectrum_bounds.clear();
  pickerWith({{"signal_to_noise", 0.0}, {"ms_levels", IntList{1, 2}}}).pickExperiment(in, out, spectrum_bounds, chromatogram_bounds);
  EXPECT_EQ(spectrum_bounds.size(), 3u);

  // One scan of a picked level marked as already centroided makes the whole call throw. The last
  // argument turns this type check off, and the same input then passes.
  in[1].setType(SpectrumSettings::CENTROID);
  EXPECT_THROW(pickerWith({{"ms_levels", IntList{1, 2}}}).pickExperiment(in, out, spectrum_bounds, chromatogram_bounds),
               Exception::IllegalArgument);
  EXPECT_NO_THROW(pickerWith({{"ms_levels", IntList{1, 2}}}).pickExperiment(in, out, spectrum_bounds, chromatogram_bounds, false));
}

TEST(PeakPickerHiRes, NoiseThresholdRejectsSmallPeaks)
{
  // Noise of 10 around two peaks, one 15 times and one 1.5 times the noise.
  MSSpectrum<> in = spectrumOf(std::vector<float>(200, 10.0f), 0.0, 1.0);
  // Each fifth point is 11 instead of 10. This keeps the noise from being constant and adds many
  // tiny local maxima, whose ratio near 1 must fail the threshold as well.
  for (std::size_t i = 0; i < in.size(); ++i) in[i].setIntensity(10.0f + ((i * 7) % 5 == 0 ? 1.0f : 0.0f));
  const float big[] = {40, 100, 150, 100, 40}, small[] = {12, 14, 16, 14, 12};
  for (int k = 0; k < 5; ++k)
  {
    // The apexes fall on indices 50 and 150. Against noise of about 10, the first clears the
    // threshold of 3 with a ratio of 15, while the 16 of the second stays far below it.
    in[48 + k].setIntensity(big[k]);
    in[148 + k].setIntensity(small[k]);
  }
  MSSpectrum<> out;
  PeakPickerHiRes::PeakBoundsList bounds;
  pickerWith({{"signal_to_noise", 3.0}}).pickSpectrum(in, out, bounds);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].getPos(), 50.0, 0.05);
}

TEST(PeakPickerHiRes, NoiseParametersReachTheEstimator)
{
  const MSSpectrum<> in = gaussian(10.0, 0.3, 1000.0, 201, 0.0, 0.1);
  MSSpectrum<> out;
  PeakPickerHiRes::PeakBoundsList bounds;
  // A manual histogram maximum without a value: the estimator's error passes through.
  EXPECT_THROW(pickerWith({{"SignalToNoise:auto_mode", -1}}).pickSpectrum(in, out, bounds), Exception::InvalidValue);
  // The same samples as chromatogram points check that the second point type hands its parameters
  // to the estimator too.
  MSSpectrum<ChromatogramPeak> points, picked;
  for (const Peak1D& p : in) points.push_back(ChromatogramPeak(p.getPos(), p.getIntensity()));
  EXPECT_THROW(pickerWith({{"SignalToNoise:auto_mode", -1}}).pickSpectrum(points, picked, bounds), Exception::InvalidValue);
  // With the maximum given, the manual mode is complete; 2000 lies above the peak height of 1000.
  EXPECT_NO_THROW(pickerWith({{"SignalToNoise:auto_mode", -1}, {"SignalToNoise:max_intensity", 2000}})
                      .pickSpectrum(in, out, bounds));
  EXPECT_EQ(out.size(), 1u);
}
