// Gaussian smoothing and moving average against scipy.ndimage on an evenly spaced profile, at
// interior points (where the trapezoidal kernel integral and scipy's sampled kernel coincide).
#include "DriftMapSlicerAlgorithm.h"
#include "support/GaussianPeak.h"
#include "support/TempDirectory.h"

#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Tarvex;

namespace
{
  // The positions run from 0 to 14.95. This step also converts the smoothing width into scipy's
  // unit, which is points.
  constexpr double spacing = 0.05;
  constexpr std::size_t points = 300;

  MSSpectrum<Peak1D> testProfile()
  {
    MSSpectrum<Peak1D> spectrum;
    for (std::size_t i = 0; i < points; ++i)
    {
      const double x = i * spacing;
      // The offset 5 exceeds the sine's amplitude 3, so the baseline stays at 2 or more and
      // tolerances relative to the reference never shrink to zero.
      const double y = 5.0 + Tarvex::Test::sumOf({{6.0, 0.4, 50.0}, {9.0, 0.15, 20.0}}, x) + 3.0 * std::sin(3.0 * x);
      spectrum.push_back(Peak1D(x, static_cast<float>(y)));
    }
    return spectrum;
  }

  /// Runs `script` with the profile's intensities (one per line) in a file given as argv[1];
  /// returns the numbers it prints, or nothing when python or scipy is unavailable.
  std::vector<double> runScipy(const MSSpectrum<Peak1D>& spectrum, const std::string& script)
  {
    // Declared at function scope so that it outlives the pclose below, which waits for the
    // interpreter reading both files.
    const Tarvex::Test::TempDirectory directory;
    const std::string input = directory.file("profile.txt");
    {
      // The inner block closes the stream, so the profile is flushed to disk before the script
      // starts.
      std::ofstream out(input);
      out.precision(17);
      for (const Peak1D& peak : spectrum) out << static_cast<double>(peak.getIntensity()) << '\n';
    }
    const std::string script_file = directory.write("script.py", script);
    // Python's error output is dropped; a failing script shows up only as too few values, which
    // the callers detect by comparing the size with `points`.
    const std::string command = "/usr/bin/python3 " + script_file + " " + input + " 2>/dev/null";
    std::vector<double> values;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
      char line[128];
      while (std::fgets(line, sizeof(line), pipe)) values.push_back(std::strtod(line, nullptr));
      ::pclose(pipe);
    }
    return values;
  }

  // A missing package ends the script with no output, giving an empty result. Each test appends
  // the loop that prints one value per line.
  const char* script_head = "import sys\n"
                            "try:\n"
                            "    import numpy\n"
                            "    from scipy import ndimage\n"
                            "except ImportError:\n"
                            "    sys.exit(0)\n"
                            "y = numpy.loadtxt(sys.argv[1])\n";
}

TEST(ScipyComparison, GaussianSmoothingAtInteriorPoints)
{
  const double width = 0.8; // sigma 0.1 = 2 points
  MSSpectrum<Peak1D> spectrum = testProfile();
  // The reference is taken first because smoothSpectrum overwrites the spectrum. Here sigma is 0.8
  // / 8 / 0.05 = 2 points, and truncate=4.0 cuts scipy's kernel at 8 points.
  const std::vector<double> reference =
      runScipy(spectrum, std::string(script_head) +
                             "for v in ndimage.gaussian_filter1d(y, sigma=" + std::to_string(width / 8 / spacing) +
                             ", truncate=4.0, mode='nearest'):\n    print(repr(float(v)))\n");
  if (reference.size() != points) GTEST_SKIP() << "scipy from /usr/bin/python3 is not available";

  GaussFilter filter;
  Param parameters = filter.getDefaults();
  parameters.setValue("gaussian_width", width);
  filter.setParameters(parameters);
  filter.smoothSpectrum(spectrum);

  const std::size_t margin = 12; // beyond the kernel's reach of 4 sigma = 8 points
  for (std::size_t i = margin; i + margin < points; ++i)
  {
    EXPECT_NEAR(spectrum[i].getIntensity(), reference[i], 2e-4 * reference[i]) << "point " << i;
  }
}

TEST(ScipyComparison, MovingAverageAtInteriorPoints)
{
  // Full windows of 3, 9 and 51 points.
  for (std::size_t half_window : {1u, 4u, 25u})
  {
    // Built anew in each round, since movingAverage works in place and would otherwise average an
    // already averaged profile.
    MSSpectrum<Peak1D> spectrum = testProfile();
    const std::vector<double> reference =
        runScipy(spectrum, std::string(script_head) + "for v in ndimage.uniform_filter1d(y, size=" +
                               std::to_string(2 * half_window + 1) + "):\n    print(repr(float(v)))\n");
    if (reference.size() != points) GTEST_SKIP() << "scipy from /usr/bin/python3 is not available";

    DriftMapSlicerAlgorithm::movingAverage(spectrum, half_window);
    // Only points whose whole window lies inside the profile are compared, for example 25 to 274
    // for half window 25; nearer the ends the result depends on how each side treats the border.
    for (std::size_t i = half_window; i + half_window < points; ++i)
    {
      EXPECT_NEAR(spectrum[i].getIntensity(), reference[i], 1e-5 * std::fabs(reference[i]))
          << "point " << i << ", half window " << half_window;
    }
  }
}
