#pragma once

#include <cmath>
#include <initializer_list>

namespace Tarvex::Test
{
  /// A Gaussian peak of the test fixtures: centre, standard deviation and height.
  struct GaussianPeak
  {
    double centre;
    double sigma;
    double height;

    /// The peak whose full width at half maximum is `fwhm`.
    static GaussianPeak withFwhm(double centre, double fwhm, double height)
    {
      return {centre, fwhm / 2.3548200450309493, height};
    }

    double operator()(double x) const
    {
      const double z = (x - centre) / sigma;
      return height * std::exp(-0.5 * z * z);
    }
  };

  /// The sum of `peaks` at `x`.
  inline double sumOf(std::initializer_list<GaussianPeak> peaks, double x)
  {
    double y = 0.0;
    for (const GaussianPeak& peak : peaks) y += peak(x);
    return y;
  }
}
