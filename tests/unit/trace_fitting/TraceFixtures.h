#pragma once
// Sampled peak shapes and a stand-in for the tool that runs the trace fitting.

#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>

#include <functional>
#include <random>
#include <vector>

namespace Tarvex::Test
{
  struct EmgShape
  {
    double area;
    double centre;
    double sigma;
    double tau;

    double operator()(double x) const { return EmgFitter1D::evaluate(x, area, centre, sigma, tau); }
  };

  struct BiGaussShape
  {
    double height;
    double centre;
    double sigma1;
    double sigma2;

    double operator()(double x) const { return BiGaussFitter1D::evaluate(x, height, centre, sigma1, sigma2); }
  };

  /// `count` points from `first` in steps of `step`, intensity = shape + Gaussian noise of
  /// `noise` (seeded).
  inline Fitter1D::RawDataArrayType sampledPeaks(const std::function<double(double)>& shape, double first, double step,
                                                 std::size_t count, double noise = 0.0, unsigned seed = 1)
  {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, noise > 0.0 ? noise : 1.0);
    Fitter1D::RawDataArrayType peaks;
    for (std::size_t i = 0; i < count; ++i)
    {
      const double x = first + step * static_cast<double>(i);
      peaks.emplace_back(x, static_cast<float>(shape(x) + (noise > 0.0 ? noise * normal(random) : 0.0)));
    }
    return peaks;
  }
}
