// The smoothing against a plain point-by-point integration: the table walk of every segment in
// both directions, each kernel value found by its own search of the table. Fast paths may sum in
// another order but must give the same values.
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>
#include <Tarvex/FORMAT/IMSDatFile.h>

#include "support/GaussianPeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

using namespace Tarvex;

namespace
{
  /// Smoothing of one point as one kernel lookup per segment end, walking outwards.
  class PlainGaussIntegration
  {
  public:
    // Copies the table, so the reference does not depend on the lifetime or later state of the
    // algorithm that supplied it.
    PlainGaussIntegration(const std::vector<double>& kernel, double spacing) : kernel_(kernel), spacing_(spacing) {}

    std::vector<double> smooth(const std::vector<double>& x, const std::vector<double>& y) const
    {
      std::vector<double> out(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) out[i] = average(i, x, y);
      return out;
    }

  private:
    // Interpolates the table at `distance`. `inner` is the index of the segment end nearer to the
    // smoothed point; together with `walking_left` it only limits how many neighbouring table
    // cells are tried.
    double value(double distance, std::size_t inner, std::size_t size, bool walking_left) const
    {
      const double s = spacing_;
      const std::size_t last = kernel_.size() - 1;
      double floor_index = std::floor(distance / s);
      // The negated comparison also catches NaN, which has no defined conversion to an index; it
      // reads the last entry, as do distances beyond the table.
      if (!(floor_index < static_cast<double>(last))) floor_index = static_cast<double>(last);
      if (floor_index < 0.0) floor_index = 0.0;
      const std::size_t m = static_cast<std::size_t>(floor_index);
      std::size_t k = m;
      // Rounding in the division can name the wrong cell. If distance / s rounds up to 3 while
      // distance is still below 3 * s, the first pass matches nothing and the second picks cell 2.
      for (std::size_t j = 0; j <= 2; ++j)
      {
        const bool inside = walking_left ? inner >= j : inner + j < size;
        if (!inside) break;
        if (m >= j && (m - j) * s <= distance && distance <= (m - j + 1) * s)
        {
          k = m - j;
          break;
        }
        if (distance > (m + j) * s && distance > (m + j + 1) * s)
        {
          k = m + j;
          break;
        }
      }
      k = std::min(k, last);
      // t is the share of the next entry: a distance of 2.25 * s gives k = 2 and t = 0.25, so 0.75
      // * kernel_[2] + 0.25 * kernel_[3]. The last entry has no successor and is returned as it
      // is.
      const double t = std::fabs(static_cast<double>(k) * s - distance) / s;
      if (k + 1 < kernel_.size()) return (1.0 - t) * kernel_[k] + t * kernel_[k + 1];
      return kernel_[k];
    }

    // Trapezoid rule for kernel times signal, divided by the same rule for the kernel alone, so a
    // window cut off at one side still gives a weighted mean.
    double average(std::size_t i, const std::vector<double>& x, const std::vector<double>& y) const
    {
      const std::size_t n = x.size();
      const double reach = static_cast<double>(kernel_.size()) * spacing_;
      // The bounds are clamped to the profile's ends and compared strictly below, so the first and
      // last points never become the outer end of a segment. They only contribute when they are
      // themselves the point being smoothed.
      const double lower = std::max(x[0], x[i] - reach);
      const double upper = std::min(x[n - 1], x[i] + reach);
      double norm = 0.0;
      double sum = 0.0;
      // The walk ends at the first point out of reach, even if a later one is nearer again. This
      // matters for unsorted positions.
      for (std::size_t j = i; j > 0 && x[j - 1] > lower; --j)
      {
        const double h = std::fabs(x[j] - x[j - 1]) / 2.0;
        const double k_outer = value(std::fabs(x[i] - x[j - 1]), j, n, true);
        const double k_inner = value(std::fabs(x[i] - x[j]), j, n, true);
        norm += (k_outer + k_inner) * h;
        sum += (k_inner * y[j] + k_outer * y[j - 1]) * h;
      }
      for (std::size_t j = i; j + 1 < n && x[j + 1] < upper; ++j)
      {
        const double h = std::fabs(x[j + 1] - x[j]) / 2.0;
        const double k_outer = value(std::fabs(x[i] - x[j + 1]), j, n, false);
        const double k_inner = value(std::fabs(x[i] - x[j]), j, n, false);
        norm += (k_outer + k_inner) * h;
        sum += (k_inner * y[j] + k_outer * y[j + 1]) * h;
      }
      // Covers a point without any segment, where norm is 0 and the division would be undefined,
      // and also turns negative averages into 0.
      return sum > 0.0 ? sum / norm : 0.0;
    }

    std::vector<double> kernel_;
    double spacing_;
  };

  struct Profile
  {
    std::vector<double> x, y;
  };

  /// Largest difference of `actual` from `expected`, relative to the expected value; values that
  /// cancel to almost nothing are measured against the profile's largest intensity instead.
  double worstDeviation(const std::vector<double>& actual, const std::vector<double>& expected, const Profile& profile)
  {
    double scale = 0.0;
    for (double v : profile.y) scale = std::max(scale, std::fabs(v));
    double worst = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      // With a largest intensity of 1000 and an expected value of 0.01, the difference is divided
      // by 1 instead of 0.01, so rounding left over from cancelling terms does not dominate.
      const double reference = std::max(std::fabs(expected[i]), 1e-3 * scale);
      if (reference == 0.0) continue;
      worst = std::max(worst, std::fabs(actual[i] - expected[i]) / reference);
    }
    return worst;
  }

  /// Worst deviation of GaussFilterAlgorithm from the plain integration over `profiles`.
  double worstOver(const std::vector<Profile>& profiles, double width)
  {
    GaussFilterAlgorithm algorithm;
    algorithm.initialize(width, width / 400.0, 10.0, false);
    // Kernel and spacing are taken from the algorithm under test, so a deviation comes from the
    // integration and not from a differently built table.
    const PlainGaussIntegration plain(algorithm.getKernel(), algorithm.getSpacing());
    double worst = 0.0;
    std::vector<double> positions, intensities;
    for (const Profile& profile : profiles)
    {
      // The output vectors are reused between profiles, so smoothProfile has to replace their
      // contents; leftovers from a longer profile would show in the comparison of positions.
      algorithm.smoothProfile(profile.x, profile.y, positions, intensities);
      EXPECT_EQ(positions, profile.x);
      worst = std::max(worst, worstDeviation(intensities, plain.smooth(profile.x, profile.y), profile));
    }
    return worst;
  }

  // A relative bound, several thousand times the double rounding unit: room for another order of
  // summation, but not for another result.
  constexpr double tolerance = 1e-12;

  /// The drift profiles (spectra) and RT profiles (one per drift sample) of the bundled example.
  std::pair<std::vector<Profile>, std::vector<Profile>> exampleProfiles()
  {
    PeakMap map;
    std::ostringstream progress;
    IMSDatFile::load(String(TARVEX_SOURCE) + "/examples/mcc-ims-run.dat", map, progress);
    std::vector<Profile> drift, rt;
    for (const auto& spectrum : map)
    {
      Profile profile;
      for (const Peak1D& peak : spectrum)
      {
        profile.x.push_back(peak.getPos());
        profile.y.push_back(peak.getIntensity());
      }
      drift.push_back(std::move(profile));
    }
    // The first spectrum sets the number of samples, so each other spectrum needs at least as many
    // points for spectrum[j] to be valid.
    const std::size_t samples = map.empty() ? 0 : map[0].size();
    for (std::size_t j = 0; j < samples; j += 7)
    {
      Profile profile;
      for (const auto& spectrum : map)
      {
        profile.x.push_back(spectrum.getRT());
        profile.y.push_back(spectrum[j].getIntensity());
      }
      rt.push_back(std::move(profile));
    }
    return {drift, rt};
  }
}

TEST(GaussFilterReference, BundledExampleAlongBothAxes)
{
  const auto [drift, rt] = exampleProfiles();
  // Without profiles worstOver returns 0 and each check below would pass without comparing
  // anything.
  ASSERT_FALSE(drift.empty());
  for (double width : {0.03, 0.2, 1.0, 5.0}) // ms: from 1.5 to about 250 samples
    EXPECT_LT(worstOver(drift, width), tolerance) << "drift, width " << width;
  for (double width : {0.5, 4.0, 20.0}) // s
    EXPECT_LT(worstOver(rt, width), tolerance) << "RT, width " << width;
}

TEST(GaussFilterReference, GridsOfEveryKindAndWidthsFromThreeToThreeHundredPoints)
{
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto make = [&](auto position, std::size_t n, bool signed_values) {
    Profile profile;
    for (std::size_t j = 0; j < n; ++j)
    {
      profile.x.push_back(position(j));
      const double peak = Tarvex::Test::GaussianPeak{0.4 * double(n), 9.0, 50.0}(double(j));
      profile.y.push_back(peak + (signed_values ? unit(random) - 0.5 : unit(random)));
    }
    return profile;
  };
  for (bool signed_values : {false, true})
  {
    const std::size_t n = 5000;
    const double step = 0.02;
    // Grids in order: even steps, the same far from zero where differences round more coarsely,
    // the same computed by dividing first, positions rounded to six decimals, each third point
    // shifted slightly, and random steps with a jump in the middle.
    std::vector<Profile> profiles{
        make([&](std::size_t j) { return double(j) * step; }, n, signed_values),
        make([&](std::size_t j) { return 1000.0 + double(j) * step; }, n, signed_values),
        make([&](std::size_t j) { return double(j) / 50000.0 * 1000.0; }, n, signed_values),
        make([&](std::size_t j) { return std::stod(std::to_string(double(j) * step)); }, n, signed_values),
        make([&](std::size_t j) { return double(j) * step + (j % 3 == 0 ? 1e-7 : 0.0); }, n, signed_values),
        make([&](std::size_t j) { return double(j) * step * (1.0 + 0.3 * unit(random)) + double(j > n / 2); }, n,
             signed_values),
    };
    // Random stretching leaves the last grid out of order. Only the positions are sorted;
    // intensities stay paired by index.
    std::sort(profiles.back().x.begin(), profiles.back().x.end());
    // A width of 25 points is 0.5, of which the kernel covers about half, some 12 points, on
    // either side.
    for (double points : {3.0, 5.0, 24.0, 25.0, 26.0, 101.0, 301.0})
      EXPECT_LT(worstOver(profiles, points * step), tolerance) << points << " points, signed " << signed_values;
  }
}

TEST(GaussFilterReference, UnsortedRepeatedAndShortProfiles)
{
  const std::vector<Profile> profiles{
      {{0.0, 0.1, 0.1, 0.2, 0.3, 0.3, 0.3, 0.5}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{0.3, 0.1, 0.2, 0.0, 0.5, 0.4, 0.6, 0.7}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{0.0, 0.1}, {1, 2}},
      {{0.4}, {3}},
      {{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {-1, -2, 3, -4, 5, -6, 7}},
  };
  // Width 0.05 reaches about 0.025, less than the smallest nonzero step of 0.1, so all results are
  // 0; width 2.0 reaches across a whole profile.
  for (double width : {0.05, 0.3, 2.0}) EXPECT_LT(worstOver(profiles, width), tolerance) << width;
}
