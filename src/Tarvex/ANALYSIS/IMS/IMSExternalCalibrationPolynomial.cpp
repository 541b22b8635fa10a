/*
 * Calibration curve given by a least squares polynomial. Intensities are first mapped by scaled_
 * from the curve's range to -1 to 1, and the coefficients that are fitted, evaluated, stored and
 * restored belong to this scaled variable. They therefore mean nothing without the range they were
 * fitted with, which the base class keeps. For the description, getIntensityCoefficients expands
 * them into powers of the plain intensity.
 */
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>

#include <Eigen/Dense>

namespace Tarvex
{
  namespace
  {
    // The index k is the power of the scaled intensity that the coefficient multiplies.
    String coefficientKey(std::size_t k)
    {
      return IMSExternalCalibrationBase::curve_key_ + ":coefficient_" + String(static_cast<unsigned long long>(k));
    }

    const String& degreeKey()
    {
      static const String key = IMSExternalCalibrationBase::curve_key_ + ":degree";
      return key;
    }
  }

  IMSExternalCalibrationPolynomial::IMSExternalCalibrationPolynomial()
      : IMSExternalCalibrationBase("IMSExternalCalibrationPolynomial")
  {
    defaults_.setValue("degree", 1,
                       "Degree of the polynomial that gives the concentration from the intensity (least squares "
                       "fit). A group needs at least degree + 1 distinct intensities with known concentrations.");
    defaults_.setMinInt("degree", 1);
    defaults_.setMaxInt("degree", max_degree);
    defaultsToParam_();
  }

  // Governs the next fit only. A restored curve may have another degree, so the other methods go
  // by the size of coefficients_.
  void IMSExternalCalibrationPolynomial::updateMembers_() { degree_ = param_.getValue("degree"); }

  double IMSExternalCalibrationPolynomial::scaled_(double intensity, double min_intensity, double max_intensity)
  {
    // For a range of 100 to 500, 100 gives -1, 300 gives 0, 400 gives 0.5 and 500 gives 1. The two
    // ends must differ. Within -1 to 1 high powers stay small, which keeps the fit well
    // conditioned.
    return (2.0 * intensity - (min_intensity + max_intensity)) / (max_intensity - min_intensity);
  }

  bool IMSExternalCalibrationPolynomial::fit_(const std::vector<CalibrationPoint>& points, double min_intensity,
                                              double max_intensity)
  {
    const Eigen::Index n = static_cast<Eigen::Index>(points.size());
    const Eigen::Index terms = degree_ + 1;
    Eigen::MatrixXd vandermonde(n, terms);
    Eigen::VectorXd concentrations(n);
    for (Eigen::Index i = 0; i < n; ++i)
    {
      const double t = scaled_(points[i].intensity, min_intensity, max_intensity);
      vandermonde(i, 0) = 1.0;
      // Each column is the previous one times t: for t = 0.5 and degree 2 the row is 1, 0.5, 0.25.
      for (Eigen::Index k = 1; k < terms; ++k) vandermonde(i, k) = vandermonde(i, k - 1) * t;
      concentrations(i) = points[i].concentration;
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(vandermonde);
    // With a lower rank several polynomials would fit equally well, as happens with too few
    // distinct intensities.
    if (qr.rank() < terms) return false;
    const Eigen::VectorXd solution = qr.solve(concentrations);
    // The old coefficients are replaced only after both checks, so a failed fit leaves them alone.
    if (!solution.allFinite()) return false;
    coefficients_.assign(solution.data(), solution.data() + solution.size());
    return true;
  }

  double IMSExternalCalibrationPolynomial::evaluate_(double intensity) const
  {
    const double t = scaled_(intensity, getMinIntensity(), getMaxIntensity());
    double value = 0.0;
    // Horner's scheme from the highest power down: coefficients 3, 2, 1 at t = 0.5 give 1, then
    // 2.5, then 4.25.
    for (auto c = coefficients_.rbegin(); c != coefficients_.rend(); ++c) value = value * t + *c;
    return value;
  }

  std::vector<double> IMSExternalCalibrationPolynomial::getIntensityCoefficients() const
  {
    if (coefficients_.empty()) return {};
    // t = a * intensity + b; expand by Horner's scheme on polynomials of the intensity.
    const double width = getMaxIntensity() - getMinIntensity();
    // For a range of 100 to 500, a is 0.005 and b is -1.5, so that intensity 300 gives t = 0.
    const double a = 2.0 / width;
    const double b = -(getMinIntensity() + getMaxIntensity()) / width;
    std::vector<double> result{coefficients_.back()};
    for (std::size_t k = coefficients_.size() - 1; k-- > 0;)
    {
      // Multiplies the polynomial so far by (a * intensity + b), which raises its degree by one,
      // and then adds the next lower coefficient. With the a and b above, coefficients 3 and 2
      // start from {2} and end as {0, 0.01}; at intensity 300 that gives 3, the same as evaluate_
      // at t = 0.
      std::vector<double> next(result.size() + 1, 0.0);
      for (std::size_t i = 0; i < result.size(); ++i)
      {
        next[i] += b * result[i];
        next[i + 1] += a * result[i];
      }
      next[0] += coefficients_[k];
      result = std::move(next);
    }
    return result;
  }

  void IMSExternalCalibrationPolynomial::storeParameters_(MetaInfoInterface& target) const
  {
    // Taken from the coefficients and not from degree_, which may have changed since the fit.
    target.setMetaValue(degreeKey(), static_cast<int>(coefficients_.size() - 1));
    for (std::size_t k = 0; k < coefficients_.size(); ++k) target.setMetaValue(coefficientKey(k), coefficients_[k]);
  }

  void IMSExternalCalibrationPolynomial::restoreParameters_(const BaseFeature& feature, double, double)
  {
    const long long degree = storedInteger_(feature, degreeKey(), 1, max_degree);
    std::vector<double> coefficients;
    // A degree of n has n + 1 coefficients, hence the inclusive limit. They are collected apart,
    // so that a missing one throws without touching the current curve.
    for (long long k = 0; k <= degree; ++k)
      coefficients.push_back(storedNumber_(feature, coefficientKey(static_cast<std::size_t>(k))));
    coefficients_ = std::move(coefficients);
  }

  void IMSExternalCalibrationPolynomial::describe_(std::vector<String>& fields) const
  {
    fields.push_back("degree");
    fields.push_back(String(static_cast<unsigned long long>(coefficients_.size() - 1)));
    // Unlike the stored values, these apply to the plain intensity, so a reader of the text need
    // not know the scaling.
    const std::vector<double> coefficients = getIntensityCoefficients();
    for (std::size_t k = 0; k < coefficients.size(); ++k)
    {
      fields.push_back("intensity^" + String(static_cast<unsigned long long>(k)));
      fields.push_back(String(coefficients[k]));
    }
  }
}
