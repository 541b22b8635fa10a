/*
 * Holds the part of an external calibration that does not depend on the curve type: collecting
 * points of known concentration, keeping the valid intensity range, and storing or restoring the
 * curve as meta values. Derived classes supply the mathematics through hooks such as fit_,
 * evaluate_, storeParameters_ and restoreParameters_. A curve comes from estimateParameters or
 * initFromStored_, and both set has_curve_ only once their steps have succeeded. Evaluating,
 * describing or storing before that throws in requireCurve_.
 */
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationBase.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/TableWriter.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Tarvex
{
  const String IMSExternalCalibrationBase::quant_tag_ = MetaValueKeys::known_concentration;
  const String IMSExternalCalibrationBase::curve_key_ = MetaValueKeys::calibration;

  namespace
  {
    const String& minKey()
    {
      // The key is built on the first call, not during static initialisation, and the same string
      // serves both storing and restoring.
      static const String key = IMSExternalCalibrationBase::curve_key_ + ":min_intensity";
      return key;
    }

    const String& maxKey()
    {
      static const String key = IMSExternalCalibrationBase::curve_key_ + ":max_intensity";
      return key;
    }

    std::size_t distinctIntensities(const std::vector<IMSExternalCalibrationBase::CalibrationPoint>& points)
    {
      // Repeated measurements at one intensity add no support along the intensity axis, so they
      // count once: 10, 10, 20 gives 2. Sorting comes first because std::unique only merges
      // neighbours.
      std::vector<double> intensities;
      intensities.reserve(points.size());
      for (const auto& point : points) intensities.push_back(point.intensity);
      std::sort(intensities.begin(), intensities.end());
      return static_cast<std::size_t>(std::unique(intensities.begin(), intensities.end()) - intensities.begin());
    }
  }

  IMSExternalCalibrationBase::IMSExternalCalibrationBase(const String& name) : DefaultParamHandler(name) {}

  IMSExternalCalibrationBase::~IMSExternalCalibrationBase() = default;

  // Reads a concentration from a number or from text, and returns nullopt for other types, for
  // text that is not wholly a number and for values that are not finite.
  std::optional<double> IMSExternalCalibrationBase::knownQuantity(const DataValue& value)
  {
    double number = std::numeric_limits<double>::quiet_NaN();
    switch (value.valueType())
    {
      case DataValue::INT_VALUE:
      case DataValue::DOUBLE_VALUE: number = value.toDouble(); break;
      case DataValue::STRING_VALUE:
      {
        const String text = value.toString();
        const char* begin = text.data();
        const char* end = begin + text.size();
        while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
        while (end != begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
        // The plus stays in front of a minus, so "+-5" is refused instead of being read as -5. The
        // length check keeps begin[1] inside the text.
        if (end - begin > 1 && begin[0] == '+' && begin[1] != '-') ++begin; // from_chars takes no plus sign
        // The whole text: "1,5" (a decimal comma) or "2.5 ng/ml" read by their leading digits
        // would be a different concentration.
        const auto [stop, error] = std::from_chars(begin, end, number);
        // A value too large for a double is reported through error, and text left after the number
        // through stop.
        if (error != std::errc() || stop == begin || stop != end) return std::nullopt;
        break;
      }
      default: return std::nullopt;
    }
    // from_chars also accepts "inf" and "nan", so text needs this check as much as stored doubles
    // do.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
  }

  String IMSExternalCalibrationBase::knownQuantityKey(std::uint64_t map_index)
  {
    // Map indices count from 0 but the keys from 1: map 0 has the key suffix ":1".
    return quant_tag_ + ":" + String(static_cast<unsigned long long>(map_index + 1));
  }

  std::vector<IMSExternalCalibrationBase::CalibrationPoint>
  IMSExternalCalibrationBase::calibrationPoints(const ConsensusFeature& feature, const SampleOfMap& sample_of_map)
  {
    std::vector<CalibrationPoint> points;
    for (const FeatureHandle& handle : feature)
    {
      // An empty sample_of_map sets no restriction, so every map may give a point; otherwise only
      // the maps listed in it do.
      if (!sample_of_map.empty() && sample_of_map.count(handle.getMapIndex()) == 0) continue;
      const String key = knownQuantityKey(handle.getMapIndex());
      if (!feature.metaValueExists(key)) continue;
      const std::optional<double> concentration = knownQuantity(feature.getMetaValue(key));
      const double intensity = handle.getIntensity();
      // A handle whose concentration is unreadable or whose intensity is not finite is left out,
      // without failing the whole feature.
      if (!concentration || !std::isfinite(intensity)) continue;
      points.push_back({intensity, *concentration});
    }
    return points;
  }

  bool IMSExternalCalibrationBase::estimateParameters(ConsensusFeature& feature, const SampleOfMap& sample_of_map)
  {
    const std::vector<CalibrationPoint> points = calibrationPoints(feature, sample_of_map);
    // The test for no points comes first because the range below dereferences the iterators of
    // minmax_element, whatever minimumPoints_ returns.
    if (points.empty() || distinctIntensities(points) < minimumPoints_()) return false;
    const auto [lowest, highest] = std::minmax_element(
        points.begin(), points.end(), [](const auto& a, const auto& b) { return a.intensity < b.intensity; });
    // The range and has_curve_ are set only after a successful fit, so a failed one leaves these
    // three members as they were.
    if (!fit_(points, lowest->intensity, highest->intensity)) return false;
    min_intensity_ = lowest->intensity;
    max_intensity_ = highest->intensity;
    // Must precede storeCurve, which throws as long as there is no curve.
    has_curve_ = true;
    storeCurve(feature);
    return true;
  }

  void IMSExternalCalibrationBase::storeCurve(MetaInfoInterface& target) const
  {
    requireCurve_("storeCurve");
    std::vector<String> keys;
    // The keys are copied out first, so that removing values does not disturb the loop.
    target.getKeys(keys);
    // Parameters of an earlier curve, perhaps of another type with other keys, must not survive
    // beside the new ones. The colon limits the removal to sub-keys of curve_key_.
    const String prefix = curve_key_ + ":";
    for (const String& key : keys)
      if (key.hasPrefix(prefix)) target.removeMetaValue(key);
    target.setMetaValue(curve_key_, getCurveType());
    target.setMetaValue(minKey(), min_intensity_);
    target.setMetaValue(maxKey(), max_intensity_);
    storeParameters_(target);
  }

  void IMSExternalCalibrationBase::initFromStored_(const BaseFeature& feature)
  {
    const double lowest = storedNumber_(feature, minKey());
    const double highest = storedNumber_(feature, maxKey());
    // Equal bounds are refused too. storedProblem_ always throws, so the code after such a check
    // can rely on it.
    if (!(lowest < highest)) storedProblem_(feature, maxKey(), "the range must run from a smaller to a larger intensity");
    // Runs before the members below are set, so an exception from it leaves the previous range in
    // place.
    restoreParameters_(feature, lowest, highest);
    min_intensity_ = lowest;
    max_intensity_ = highest;
    has_curve_ = true;
  }

  std::pair<int, double> IMSExternalCalibrationBase::getAbsoluteAbundance(double intensity) const
  {
    requireCurve_("getAbsoluteAbundance");
    // Both bounds belong to the range. The negated form also sends a NaN intensity to
    // OUT_OF_RANGE, since its comparisons are false; the curve is never extrapolated.
    if (!(intensity >= min_intensity_ && intensity <= max_intensity_))
      return {OUT_OF_RANGE, std::numeric_limits<double>::quiet_NaN()};
    return {IN_RANGE, evaluate_(intensity)};
  }

  StringList IMSExternalCalibrationBase::getCalibInfoFields() const
  {
    requireCurve_("getCalibInfoFields");
    StringList fields{curve_key_, getCurveType(), "intensity range", String(min_intensity_), String(max_intensity_)};
    describe_(fields);
    return fields;
  }

  void IMSExternalCalibrationBase::getCalibInfoString(String& out, char separator) const
  {
    out = TableWriter(separator).row(getCalibInfoFields());
  }

  double IMSExternalCalibrationBase::storedNumber_(const BaseFeature& feature, const String& key) const
  {
    if (!feature.metaValueExists(key)) storedProblem_(feature, key, "the value is missing");
    const DataValue& value = feature.getMetaValue(key);
    // Text is refused even if it reads as a number, unlike in knownQuantity, which takes typed-in
    // concentrations.
    if (value.valueType() != DataValue::DOUBLE_VALUE && value.valueType() != DataValue::INT_VALUE)
      storedProblem_(feature, key, "the value '" + value.toString() + "' is not a number");
    const double number = value.toDouble();
    if (!std::isfinite(number)) storedProblem_(feature, key, "the value " + String(number) + " is not finite");
    return number;
  }

  long long IMSExternalCalibrationBase::storedInteger_(const BaseFeature& feature, const String& key, long long min,
                                                      long long max) const
  {
    if (!feature.metaValueExists(key)) storedProblem_(feature, key, "the value is missing");
    const DataValue& value = feature.getMetaValue(key);
    // A double is refused even if its value is whole, so no rounding can happen here.
    if (value.valueType() != DataValue::INT_VALUE)
      storedProblem_(feature, key, "the value '" + value.toString() + "' is not an integer");
    const long long number = value.toInt();
    // Both limits are allowed values: with min 1 and max 3, the numbers 1 and 3 pass and 4 throws.
    if (number < min || number > max)
    {
      storedProblem_(feature, key,
                     "the value " + String(number) + " lies outside " + String(min) + " to " + String(max));
    }
    return number;
  }

  void IMSExternalCalibrationBase::storedProblem_(const BaseFeature& feature, const String& key,
                                                  const String& problem) const
  {
    throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                  getName() + ": the calibration curve stored on the feature with unique id " +
                                      String(static_cast<unsigned long long>(feature.getUniqueId())) +
                                      " is unusable: under '" + key + "' " + problem);
  }

  void IMSExternalCalibrationBase::requireCurve_(const char* function) const
  {
    // function names the public method that was called, so the message points to the call that
    // came too early.
    if (has_curve_) return;
    throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                  getName() + "::" + function +
                                      ": there is no curve yet (estimateParameters or initFromStored_ makes one)");
  }
}
