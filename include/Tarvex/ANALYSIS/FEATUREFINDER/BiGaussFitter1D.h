#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/Fitter1D.h>

namespace Tarvex
{
  /// Fits a bi-Gaussian: height h at the centre mu, a Gaussian of width sigma1 to the left of mu
  /// and one of width sigma2 to the right.
  ///
  /// The start is the highest point and the one-sided spreads "statistics:variance1" and
  /// "statistics:variance2"; the least-squares fit (Levenberg-Marquardt) runs on positive
  /// widths. The model box is the mean minus "tolerance_stdev_bounding_box" times sqrt(variance1)
  /// to the mean plus as many sqrt(variance2), widened to cover the points. The model's shape
  /// parameters are "height", "centre", "sigma1" and "sigma2".
  class BiGaussFitter1D : public Fitter1D
  {
  public:
    BiGaussFitter1D();

    double fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model) override;

    static double evaluate(double x, double height, double centre, double sigma1, double sigma2);

    static Fitter1D* create() { return new BiGaussFitter1D(); }
    static String getProductName() { return "BiGaussFitter1D"; }

  protected:
    void updateMembers_() override;

    double statistics_variance1_ = 1.0;
    double statistics_variance2_ = 1.0;
  };
}
