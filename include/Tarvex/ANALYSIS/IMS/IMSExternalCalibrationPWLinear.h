#pragma once

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationBase.h>

namespace Tarvex
{
  /// A piecewise-linear calibration curve: straight lines between the calibration points,
  /// ordered by intensity; points of one intensity become one knot at the mean of their
  /// concentrations. Needs two distinct intensities; has no parameters.
  ///
  /// Stored below the kind "PWLinear": "Calibration:points" (the number of knots, an integer)
  /// and "Calibration:intensity_<i>" and "Calibration:concentration_<i>" for i from 0 (doubles,
  /// intensities strictly rising from the range's smallest to its largest intensity). The
  /// description line continues with "points", their number, and for each knot "intensity", its
  /// intensity, "concentration", its concentration.
  class IMSExternalCalibrationPWLinear : public IMSExternalCalibrationBase
  {
  public:
    IMSExternalCalibrationPWLinear();

    String getCurveType() const override { return "PWLinear"; }

    /// The knots, by rising intensity; empty without a curve.
    const std::vector<CalibrationPoint>& getKnots() const { return knots_; }

  protected:
    std::size_t minimumPoints_() const override { return 2; }
    bool fit_(const std::vector<CalibrationPoint>& points, double min_intensity, double max_intensity) override;
    double evaluate_(double intensity) const override;
    void storeParameters_(MetaInfoInterface& target) const override;
    void restoreParameters_(const BaseFeature& feature, double min_intensity, double max_intensity) override;
    void describe_(std::vector<String>& fields) const override;

  private:
    std::vector<CalibrationPoint> knots_;
  };
}
