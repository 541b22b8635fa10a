#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>

#include "LeastSquaresShapeFit.h"

#include <cerf.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    constexpr double kSqrt2 = 1.4142135623730951;
    constexpr double kSqrt2Pi = 2.5066282746310002;
    // Bound of the logarithms of the scaled widths: far beyond any sensible peak, and small
    // enough that sigma / tau and its square stay finite.
    constexpr double kLogLimit = 30.0;

    struct EmgTerms
    {
      double curve;     ///< the EMG of unit area
      double gaussian;  ///< the Gaussian of unit area with the same centre and sigma
    };

    // With u = (x - centre) / sigma, r = sigma / tau and z = (r - u) / sqrt(2), the EMG is
    // exp(r^2/2 - u r) erfc(z) / (2 tau). Where z >= 0 that exponent can overflow; there it
    // equals exp(-u^2/2) erfcx(z) / (2 tau), whose factors are both at most 1.
    EmgTerms emgTerms(double x, double centre, double sigma, double tau)
    {
      const double u = (x - centre) / sigma;
      const double r = sigma / tau;
      const double z = (r - u) / kSqrt2;
      const double gauss = std::exp(-0.5 * u * u);
      const double curve = z >= 0.0 ? gauss * erfcx(z) / (2.0 * tau)
                                    : std::exp(0.5 * r * r - u * r) * std::erfc(z) / (2.0 * tau);
      return {curve, gauss / (sigma * kSqrt2Pi)};
    }

    // Parameters: area, centre, log sigma, log tau.
    struct EmgShape
    {
      double evaluate(double x, const Eigen::VectorXd& p, double* gradient) const
      {
        const double area = p[0];
        const double centre = p[1];
        const double sigma = std::exp(std::clamp(p[2], -kLogLimit, kLogLimit));
        const double tau = std::exp(std::clamp(p[3], -kLogLimit, kLogLimit));
        const EmgTerms unit = emgTerms(x, centre, sigma, tau);
        const double f = area * unit.curve;
        const double g = area * unit.gaussian;
        const double u = (x - centre) / sigma;
        const double r = sigma / tau;
        gradient[0] = unit.curve;
        gradient[1] = (f - g) / tau;
        gradient[2] = r * r * (f - g) - g * u * r;
        gradient[3] = f * (u * r - 1.0 - r * r) + g * r * r;
        return f;
      }
    };
  }

  EmgFitter1D::EmgFitter1D() : Fitter1D("EmgFitter1D")
  {
    defaultsToParam_();
  }

  double EmgFitter1D::evaluate(double x, double area, double centre, double sigma, double tau)
  {
    return area * emgTerms(x, centre, sigma, tau).curve;
  }

  double EmgFitter1D::fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model)
  {
    const Points points = usablePoints_(set);
    auto [mean, variance] = startingMoments_(points);
    const Scaling scaling = scaling_(points, mean, std::sqrt(variance));
    if (!std::isfinite(mean)) mean = scaling.offset;
    if (!(variance > 0.0) || !std::isfinite(variance)) variance = scaling.width * scaling.width;
    const double sd = std::sqrt(variance);

    // Moments of an EMG: mean = mu + tau, variance = sigma^2 + tau^2, skewness = 2 tau^3 / sd^3.
    const double skewness = std::clamp(weightedSkewness_(points, mean, variance), 0.0, 1.8);
    const double tau = std::max(sd * std::cbrt(skewness / 2.0), 0.2 * sd);
    const double sigma = std::sqrt(std::max(variance - tau * tau, 0.04 * variance));
    double area = trapezoidArea_(points);
    if (!(area > 0.0)) area = scaling.height * sigma * kSqrt2Pi;

    Eigen::VectorXd start(4);
    start << area / (scaling.height * scaling.width), (mean - tau - scaling.offset) / scaling.width,
        std::log(sigma / scaling.width), std::log(tau / scaling.width);
    const Points scaled = scaled_(points, scaling);
    const Eigen::VectorXd p =
        Internal::fitShape(EmgShape(), scaled.positions, scaled.intensities, start, max_iteration_);

    const double fitted_area = p[0] * scaling.height * scaling.width;
    const double fitted_centre = scaling.offset + p[1] * scaling.width;
    const double fitted_sigma = scaling.width * std::exp(std::clamp(p[2], -kLogLimit, kLogLimit));
    const double fitted_tau = scaling.width * std::exp(std::clamp(p[3], -kLogLimit, kLogLimit));
    const auto shape = [&](double x) { return evaluate(x, fitted_area, fitted_centre, fitted_sigma, fitted_tau); };

    Param shape_parameters;
    shape_parameters.setValue("area", fitted_area);
    shape_parameters.setValue("centre", fitted_centre);
    shape_parameters.setValue("sigma", fitted_sigma);
    shape_parameters.setValue("tau", fitted_tau);
    model = std::make_unique<InterpolationModel>(
        sampleModel_("EmgModel", boundingBox_(mean, sd, sd, points), shape, shape_parameters));
    return coefficientOfDetermination_(points, shape);
  }
}
