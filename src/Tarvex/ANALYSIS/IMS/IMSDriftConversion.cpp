/*
 * Converts the drift axis of a map between raw drift time and three forms of inverse mobility.
 * Each unit is a constant multiple of drift time, so transform needs just the quotient of two
 * results of factorFromDriftTime. The measuring conditions behind these factors come from the
 * map's meta values, and a missing or unusable one throws before a peak is changed. The map also
 * records its current unit, from which the next conversion starts.
 */
#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    constexpr double standard_temperature = 273.15; // K
    constexpr double standard_pressure = 1013.25;   // mbar

    // Checks presence but not range, because the potential difference may be negative;
    // positiveCondition adds the stricter test.
    double condition(const PeakMap& map, const IMSMetaValueDictionary::Entry& entry)
    {
      if (!map.metaValueExists(entry.key))
      {
        throw Exception::MissingInformation(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                            "IMSDriftConversion: the map has no meta value '" + entry.key + "' (" +
                                                entry.display_name + ") needed for the drift unit conversion");
      }
      return map.getMetaValue(entry.key).toDouble();
    }

    double positiveCondition(const PeakMap& map, const IMSMetaValueDictionary::Entry& entry)
    {
      const double value = condition(map, entry);
      // Length, pressure and correction factor end up as divisors, so zero must not pass; NaN and
      // infinity are caught by isfinite.
      if (!std::isfinite(value) || value <= 0.0)
      {
        throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "IMSDriftConversion: the meta value '" + entry.key + "' (" + entry.display_name +
                                          ") must be a positive number for the drift unit conversion, got " +
                                          String(value));
      }
      return value;
    }
  }

  // These arrays hold drift positions, so they have to be scaled together with the peaks.
  bool IMSDriftConversion::isDriftBoundArray(const FloatDataArray& array)
  {
    return array.getName() == MetaValueKeys::left_bound_array || array.getName() == MetaValueKeys::right_bound_array;
  }

  IMSDriftConversion::IMSDriftConversion() : DefaultParamHandler("IMSDriftConversion")
  {
    defaults_.setValue("target_unit", "inverse_mobility", "Unit of the drift axis after the conversion.");
    defaults_.setValidStrings("target_unit", units());
    defaultsToParam_();
  }

  const StringList& IMSDriftConversion::units()
  {
    static const StringList list{"raw", "inverse_mobility", "inverse_reduced_mobility",
                                 "corrected_inverse_reduced_mobility"};
    return list;
  }

  String IMSDriftConversion::getMobilityUnitString(const String& unit)
  {
    if (unit == "raw") return "DT [ms]";
    if (unit == "inverse_mobility") return "1/K [V*s/cm^2]";
    if (unit == "inverse_reduced_mobility") return "1/K0 [V*s/cm^2]";
    if (unit == "corrected_inverse_reduced_mobility") return "1/K0 corrected [V*s/cm^2]";
    // An unknown unit yields a text here, whereas factorFromDriftTime throws for it.
    return "unknown mobility unit";
  }

  void IMSDriftConversion::updateMembers_() { target_unit_ = param_.getValue("target_unit").toString(); }

  double IMSDriftConversion::factorFromDriftTime(const PeakMap& map, const String& unit)
  {
    const auto& dictionary = IMSMetaValueDictionary::create();
    // Returns before any condition is read, so raw data needs no meta values.
    if (unit == "raw") return 1.0;
    if (std::find(units().begin(), units().end(), unit) == units().end())
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "IMSDriftConversion: unknown drift unit '" + unit + "'");
    }

    // Only the magnitude enters the factor, so both signs of the potential give the same result.
    const double potential = std::fabs(condition(map, dictionary.potentialDifference()));
    if (!std::isfinite(potential) || potential == 0.0)
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "IMSDriftConversion: the meta value '" + dictionary.potentialDifference().key +
                                        "' (potential difference) must be a non-zero number for the drift unit "
                                        "conversion, got " + String(potential));
    }
    // From K = length^2 / (potential * time) follows 1/K = potential * time / length^2, and 1e-3
    // turns ms into s. With 1000 V and 10 cm the factor is 0.01, so 20 ms become 0.2 V*s/cm^2.
    const double length = positiveCondition(map, dictionary.driftTubeLength());
    // 1/K [V s / cm^2] per ms of drift time
    double factor = potential * 1e-3 / (length * length);
    if (unit == "inverse_mobility") return factor;

    const double temperature = positiveCondition(map, dictionary.temperature());
    const double pressure = positiveCondition(map, dictionary.pressure());
    // K0 refers K to standard conditions, and its inverse takes the reciprocal ratios. At 546.3 K
    // and 506.625 mbar both ratios are 2, so the factor grows fourfold.
    factor *= (temperature / standard_temperature) * (standard_pressure / pressure);
    if (unit == "inverse_reduced_mobility") return factor;

    return factor / positiveCondition(map, dictionary.correctionFactor());
  }

  void IMSDriftConversion::transform(PeakMap& map) const
  {
    const String& unit_key = IMSMetaValueDictionary::create().driftUnit().key;
    // A map that records no unit is taken to hold raw drift times.
    const String source_unit = map.metaValueExists(unit_key) ? map.getMetaValue(unit_key).toString() : String("raw");
    // Goes through drift time: with a factor of 0.01, raw to inverse mobility multiplies by 0.01
    // and the way back by 100. Both factors are computed before the loop, so an exception leaves
    // the map as it was.
    const double ratio = factorFromDriftTime(map, target_unit_) / factorFromDriftTime(map, source_unit);
    if (ratio != 1.0)
    {
      for (auto& spectrum : map)
      {
        // The ratio is positive, so scaling does not reverse the order of the peaks.
        for (Peak1D& peak : spectrum) peak.setPos(peak.getPos() * ratio);
        for (FloatDataArray& array : spectrum.getFloatDataArrays())
        {
          if (!isDriftBoundArray(array)) continue;
          for (float& bound : array) bound = static_cast<float>(bound * ratio);
        }
      }
    }
    // Written even for a ratio of 1, so that the map states its unit. Without this a second call
    // would scale the converted values again.
    map.setMetaValue(unit_key, target_unit_);
  }
}
