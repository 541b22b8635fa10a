#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/Fitter1D.h>

namespace Tarvex
{
  /// Fits an exponentially modified Gaussian (a Gaussian convolved with an exponential decay to
  /// the right): area A, centre mu and width sigma of the Gaussian, time constant tau of the decay.
  ///
  /// The start comes from the statistics ("statistics:mean", "statistics:variance") and the
  /// skewness of the data (mean = mu + tau, variance = sigma^2 + tau^2); the least-squares fit
  /// (Levenberg-Marquardt) runs on positive sigma and tau. The model's shape parameters are
  /// "area", "centre", "sigma" and "tau"; its centre is the apex of the curve.
  class EmgFitter1D : public Fitter1D
  {
  public:
    EmgFitter1D();

    double fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model) override;

    /// The curve at `x`, evaluated without overflow for any finite arguments with positive
    /// sigma and tau (through the scaled complementary error function where the plain form
    /// overflows).
    static double evaluate(double x, double area, double centre, double sigma, double tau);

    static Fitter1D* create() { return new EmgFitter1D(); }
    static String getProductName() { return "EmgFitter1D"; }
  };
}
