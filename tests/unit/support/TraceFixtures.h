/*
 * Samples analytic peak shapes on an even grid, turns the samples into a mass trace and answers
 * the queries of a trace fit. A shape struct is callable, so it can go straight into sampledPeaks,
 * whose points traceOf then places at one drift position. FakeFittingTool replies with values
 * fixed at construction, except for the parameters, which a test may still change.
 */
#pragma once
// Sampled peak shapes and a stand-in for the tool that runs the trace fitting.

#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/TraceFitting.h>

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
    // std::normal_distribution requires a deviation above zero, so without noise it gets 1.0 and
    // is not drawn from.
    std::normal_distribution<double> normal(0.0, noise > 0.0 ? noise : 1.0);
    Fitter1D::RawDataArrayType peaks;
    for (std::size_t i = 0; i < count; ++i)
    {
      // Computed from the index instead of summed up, so rounding errors do not accumulate.
      const double x = first + step * static_cast<double>(i);
      peaks.emplace_back(x, static_cast<float>(shape(x) + (noise > 0.0 ? noise * normal(random) : 0.0)));
    }
    return peaks;
  }

  /// A trace at drift position `drift` from sampled peaks.
  inline MassTrace traceOf(const Fitter1D::RawDataArrayType& peaks, double drift = 20.0, const String& label = "T1")
  {
    std::vector<Peak2D> points;
    for (const Peak1D& peak : peaks) points.emplace_back(peak.getPos(), drift, peak.getIntensity());
    MassTrace trace(points);
    trace.setLabel(label);
    return trace;
  }

  /// Options and parameters as the tool holds them, with the fitters' defaults in place.
  class FakeFittingTool : public TraceFittingTool
  {
  public:
    explicit FakeFittingTool(const String& type = "EMG", double min_fraction = 0.01, double cutoff = 0.5,
                             double scan_spacing = 1.0)
        : type_(type), min_fraction_(min_fraction), cutoff_(cutoff), scan_spacing_(scan_spacing)
    {
      // The prefixes keep the two fitters' defaults apart, so a test that overrides one has to use
      // the full prefixed name.
      parameters_.insert("algorithm:fitter:emg:", EmgFitter1D().getDefaults());
      parameters_.insert("algorithm:fitter:bigauss:", BiGaussFitter1D().getDefaults());
    }

    String fittingStringOption(const String&) const override { return type_; }
    double fittingDoubleOption(const String& name) const override
    {
      // Any name but the first gets the cutoff, so a misspelt option is answered and not rejected.
      return name == "fitting_min_frac" ? min_fraction_ : cutoff_;
    }
    const Param& fittingParameters() const override { return parameters_; }
    double scanSpacing() const override { return scan_spacing_; }

    // Gives write access to the same object fittingParameters() returns, so a change made here
    // shows in the next query.
    Param& parameters() { return parameters_; }

  private:
    String type_;
    double min_fraction_;
    double cutoff_;
    double scan_spacing_;
    Param parameters_;
  };
}
