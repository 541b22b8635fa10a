#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/ConsensusFeature.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// A calibration curve that turns the intensity of a compound into its concentration, fitted
  /// to the measurements of one group (consensus feature) of samples with known concentrations.
  ///
  /// Calibration points: each handle of the group is a measurement of map index m, whose known
  /// concentration is the group's meta value getQuantTag() + ":" + (m + 1) (knownQuantityKey),
  /// the key by which the calibration sheet writes and reads it: a number, or a text that is
  /// one ("2.5", " 1e-3 "; not "1,5" or "2.5 ng/ml"). The maps taking part are those of
  /// `sample_of_map` (every map when it is empty); its sample positions do not change which
  /// value a map reads. A handle whose map has no such value, whose value is no finite number
  /// ("NaN", a word), or whose intensity is not finite, is not a point.
  ///
  /// The curve is valid from the smallest to the largest intensity of its points; outside that
  /// range (and for a NaN) getAbsoluteAbundance reports OUT_OF_RANGE.
  ///
  /// Stored form: plain meta values of the group, so that any map format keeps them. "Calibration"
  /// holds the kind (getCurveType()), "Calibration:min_intensity" and
  /// "Calibration:max_intensity" the range (doubles); the derived classes add their parameters
  /// below "Calibration:". Storing first removes every earlier key below "Calibration:".
  class IMSExternalCalibrationBase : public DefaultParamHandler
  {
  public:
    /// Map index -> sample position.
    using SampleOfMap = std::map<std::uint64_t, std::uint64_t>;

    /// The first value of getAbsoluteAbundance's result.
    enum AbundanceStatus
    {
      IN_RANGE = 0,
      OUT_OF_RANGE = 1
    };

    struct CalibrationPoint
    {
      double intensity;
      double concentration;
    };

    /// "knownConcentration": the prefix of the known-concentration keys.
    static const String quant_tag_;
    static const String& getQuantTag() { return quant_tag_; }
    /// "Calibration": the key of the curve's kind; the curve's parameters lie below "Calibration:".
    static const String curve_key_;

    ~IMSExternalCalibrationBase() override;

    /// The kind written under "Calibration".
    virtual String getCurveType() const = 0;

    /// The calibration points of `feature` (see above), in handle order.
    static std::vector<CalibrationPoint> calibrationPoints(const ConsensusFeature& feature,
                                                           const SampleOfMap& sample_of_map);
    /// The key of the known concentration of the measurement of map index `map_index`.
    static String knownQuantityKey(std::uint64_t map_index);
    /// A known concentration as the points read it: a number, or a text that is a whole number
    /// (blanks around it allowed); none otherwise, and for a number that is not finite.
    static std::optional<double> knownQuantity(const DataValue& value);

    /// Fits the curve to the feature's calibration points and stores it on the feature. Returns
    /// false, and changes neither the feature nor this curve, when there are too few distinct
    /// intensities for this kind of curve or the fit fails.
    bool estimateParameters(ConsensusFeature& feature, const SampleOfMap& sample_of_map);

    /// Restores the curve stored on `feature`. A missing or unusable stored value throws
    /// Exception::InvalidValue naming the feature, the key and the problem; this curve then
    /// stays as it was.
    void initFromStored_(const BaseFeature& feature);

    /// Writes the curve onto `target` (the stored form above). Throws Exception::Precondition
    /// when there is no curve.
    void storeCurve(MetaInfoInterface& target) const;

    /// (IN_RANGE, concentration) for an intensity inside the valid range, (OUT_OF_RANGE, NaN)
    /// otherwise. Throws Exception::Precondition when there is no curve.
    std::pair<int, double> getAbsoluteAbundance(double intensity) const;

    /// The fields describing the curve: "Calibration", the kind, "intensity range", the
    /// smallest and the largest intensity, then the kind's own fields. Throws
    /// Exception::Precondition when there is no curve.
    StringList getCalibInfoFields() const;
    /// Those fields as one table row separated by `separator` (TableWriter, quoted as needed).
    void getCalibInfoString(String& out, char separator) const;

    /// Whether a curve was estimated or restored.
    bool hasCurve() const { return has_curve_; }
    double getMinIntensity() const { return min_intensity_; }
    double getMaxIntensity() const { return max_intensity_; }

  protected:
    explicit IMSExternalCalibrationBase(const String& name);

    /// The fewest distinct intensities a curve of this kind needs.
    virtual std::size_t minimumPoints_() const = 0;
    /// Fits the kind's parameters to `points` (finite, at least minimumPoints_() distinct
    /// intensities, spanning [min_intensity, max_intensity]); returns false without changing
    /// anything when it cannot.
    virtual bool fit_(const std::vector<CalibrationPoint>& points, double min_intensity, double max_intensity) = 0;
    /// The concentration at an intensity inside the range.
    virtual double evaluate_(double intensity) const = 0;
    virtual void storeParameters_(MetaInfoInterface& target) const = 0;
    /// Reads the kind's parameters of a curve with the given range; throws through
    /// storedProblem_() without changing anything when they are unusable.
    virtual void restoreParameters_(const BaseFeature& feature, double min_intensity, double max_intensity) = 0;
    /// The kind's fields of the description line.
    virtual void describe_(std::vector<String>& fields) const = 0;

    /// A stored finite number (integer or double value) under `key`.
    double storedNumber_(const BaseFeature& feature, const String& key) const;
    /// A stored integer under `key` within [min, max].
    long long storedInteger_(const BaseFeature& feature, const String& key, long long min, long long max) const;
    [[noreturn]] void storedProblem_(const BaseFeature& feature, const String& key, const String& problem) const;

  private:
    void requireCurve_(const char* function) const;

    bool has_curve_ = false;
    double min_intensity_ = 0.0;
    double max_intensity_ = 0.0;
  };
}
