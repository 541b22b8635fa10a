#pragma once

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationBase.h>

namespace Tarvex
{
  /// A polynomial calibration curve: the concentration as a polynomial of the intensity, fitted
  /// by least squares (parameter "degree", at least 1; the fit needs degree + 1 distinct
  /// intensities).
  ///
  /// For a well-conditioned fit at any intensity scale the polynomial is one of
  /// t = (2 * intensity - (min + max)) / (max - min), the valid range mapped onto [-1, 1]; the
  /// stored coefficients are those of t ("Calibration:degree", an integer, and
  /// "Calibration:coefficient_0" up to "Calibration:coefficient_<degree>", doubles). The
  /// description line gives the coefficients of the intensity itself ("intensity^0", c0,
  /// "intensity^1", c1, ...) after "degree" and the degree. The kind is "Polynomial"; restoring
  /// reads only the coefficients, whatever text "Calibration" holds.
  class IMSExternalCalibrationPolynomial : public IMSExternalCalibrationBase
  {
  public:
    static constexpr int max_degree = 10;

    IMSExternalCalibrationPolynomial();

    String getCurveType() const override { return "Polynomial"; }

    /// Coefficients of t (see above), from the constant term upwards; empty without a curve.
    const std::vector<double>& getCoefficients() const { return coefficients_; }
    /// The same polynomial as coefficients of the intensity itself.
    std::vector<double> getIntensityCoefficients() const;

  protected:
    void updateMembers_() override;
    std::size_t minimumPoints_() const override { return static_cast<std::size_t>(degree_) + 1; }
    bool fit_(const std::vector<CalibrationPoint>& points, double min_intensity, double max_intensity) override;
    double evaluate_(double intensity) const override;
    void storeParameters_(MetaInfoInterface& target) const override;
    void restoreParameters_(const BaseFeature& feature, double min_intensity, double max_intensity) override;
    void describe_(std::vector<String>& fields) const override;

  private:
    static double scaled_(double intensity, double min_intensity, double max_intensity);

    int degree_ = 1;
    std::vector<double> coefficients_;
  };
}
