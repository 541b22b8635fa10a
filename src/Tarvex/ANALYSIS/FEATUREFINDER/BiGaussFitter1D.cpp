/*
 * Fits a Gaussian with separate widths left and right of its centre to one-dimensional peak data.
 * Starting values come from the statistics parameters, or from the data where those are unusable,
 * and the least-squares fit runs on shifted and scaled points. The result is converted back to
 * data units, sampled into an interpolation model, and rated by its coefficient of determination
 * on the unscaled points.
 */
#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>

#include "LeastSquaresShapeFit.h"

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    // Keeps exp() of a log width between about 1e-13 and 1e13, so that its square neither vanishes
    // nor overflows.
    constexpr double kLogLimit = 30.0;

    // Parameters: height, centre, log sigma1, log sigma2.
    struct BiGaussShape
    {
      double evaluate(double x, const Eigen::VectorXd& p, double* gradient) const
      {
        const double d = x - p[1];
        const bool left = d < 0.0;
        const double sigma = std::exp(std::clamp(left ? p[2] : p[3], -kLogLimit, kLogLimit));
        const double q = d * d / (sigma * sigma);
        const double unit = std::exp(-0.5 * q);
        const double f = p[0] * unit;
        // The widths are fitted as logarithms, which keeps them positive and makes their
        // derivative f * q. Only the side holding x gets one. With height 10, centre 0, both logs
        // 0 and x = 1, f is 6.065 and the gradient is 0.6065, 6.065, 0, 6.065.
        gradient[0] = unit;
        gradient[1] = f * d / (sigma * sigma);
        gradient[2] = left ? f * q : 0.0;
        gradient[3] = left ? 0.0 : f * q;
        return f;
      }
    };

    double spreadOr(double variance, double fallback)
    {
      return variance > 0.0 && std::isfinite(variance) ? std::sqrt(variance) : fallback;
    }
  }

  BiGaussFitter1D::BiGaussFitter1D() : Fitter1D("BiGaussFitter1D")
  {
    defaults_.setValue("statistics:variance1", 1.0, "Intensity-weighted variance to the left of the mean.",
                       {"advanced"});
    defaults_.setValue("statistics:variance2", 1.0, "Intensity-weighted variance to the right of the mean.",
                       {"advanced"});
    defaultsToParam_();
  }

  void BiGaussFitter1D::updateMembers_()
  {
    Fitter1D::updateMembers_();
    statistics_variance1_ = param_.getValue("statistics:variance1");
    statistics_variance2_ = param_.getValue("statistics:variance2");
  }

  double BiGaussFitter1D::evaluate(double x, double height, double centre, double sigma1, double sigma2)
  {
    const double d = x - centre;
    // Must choose the side as BiGaussShape does. At the centre itself both widths give the full
    // height.
    const double sigma = d < 0.0 ? sigma1 : sigma2;
    return height * std::exp(-0.5 * d * d / (sigma * sigma));
  }

  double BiGaussFitter1D::fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model)
  {
    const Points points = usablePoints_(set);
    auto [mean, variance] = startingMoments_(points);
    const Scaling scaling = scaling_(points, mean, std::sqrt(variance));
    // The mean is NaN when no intensity is positive; the scaling has by then replaced it with the
    // middle of the data range.
    if (!std::isfinite(mean)) mean = scaling.offset;
    const double sd = spreadOr(variance, scaling.width);
    // Each side uses its own variance parameter when that is positive and finite, and the common
    // spread otherwise.
    const double sd_left = spreadOr(statistics_variance1_, sd);
    const double sd_right = spreadOr(statistics_variance2_, sd);

    const std::size_t highest =
        std::max_element(points.intensities.begin(), points.intensities.end()) - points.intensities.begin();
    Eigen::VectorXd start(4);
    // The start is in scaled units: with offset 100 and width 2, a highest point at 103 becomes
    // 1.5 and a left spread of 4 becomes log 2.
    start << points.intensities[highest] / scaling.height,
        (points.positions[highest] - scaling.offset) / scaling.width, std::log(sd_left / scaling.width),
        std::log(sd_right / scaling.width);
    const Points scaled = scaled_(points, scaling);
    const Eigen::VectorXd p =
        Internal::fitShape(BiGaussShape(), scaled.positions, scaled.intensities, start, max_iteration_);

    const double height = p[0] * scaling.height;
    const double centre = scaling.offset + p[1] * scaling.width;
    // The same clamp as in the fitted shape, so the reported width is the one the fit evaluated.
    const double sigma1 = scaling.width * std::exp(std::clamp(p[2], -kLogLimit, kLogLimit));
    const double sigma2 = scaling.width * std::exp(std::clamp(p[3], -kLogLimit, kLogLimit));
    const auto shape = [&](double x) { return evaluate(x, height, centre, sigma1, sigma2); };

    Param shape_parameters;
    shape_parameters.setValue("height", height);
    shape_parameters.setValue("centre", centre);
    shape_parameters.setValue("sigma1", sigma1);
    shape_parameters.setValue("sigma2", sigma2);
    model = std::make_unique<InterpolationModel>(
        sampleModel_("BiGaussModel", boundingBox_(mean, sd_left, sd_right, points), shape, shape_parameters));
    return coefficientOfDetermination_(points, shape);
  }
}
