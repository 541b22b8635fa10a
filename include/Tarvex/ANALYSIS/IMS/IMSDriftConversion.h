#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSExperiment.h>

namespace Tarvex
{
  /// Conversion of the drift axis of an IMS map between mobility units, with the drift-tube
  /// relations and the measurement conditions stored in the map's meta values
  /// (IMSMetaValueDictionary): U [V], L [cm], T [K], P [mbar] and the correction factor Z.
  ///
  /// With the drift time t in ms (unit "raw"):
  ///   "inverse_mobility"                    1/K   = |U| * (t / 1000) / L^2          [V s / cm^2]
  ///   "inverse_reduced_mobility"            1/K0  = 1/K * (T / 273.15) * (1013.25 / P)
  ///   "corrected_inverse_reduced_mobility"  1/K0c = 1/K0 / Z     (corrected K0c = Z * K0)
  /// (mobility K = L^2 / (U t), reduced to standard conditions K0 = K * (273.15 / T) * (P / 1013.25)).
  ///
  /// The source unit is the one recorded in the map's drift-unit entry ("raw" when absent); the
  /// target unit is recorded there afterwards, so converting back to "raw" restores the drift
  /// times. Every relation is a positive factor, so the order of the peaks is kept.
  class IMSDriftConversion : public DefaultParamHandler
  {
  public:
    IMSDriftConversion();

    /// Converts the drift positions of every spectrum to "target_unit", and with them the
    /// peak bounds on the drift axis (the float data arrays that isDriftBoundArray names). Throws
    /// Exception::MissingInformation when a condition the conversion needs is not in the map,
    /// Exception::InvalidValue when it is not a usable number (U of 0, L, T, P or Z not
    /// positive), and Exception::IllegalArgument when the map's drift unit is unknown.
    void transform(PeakMap& map) const;

    /// Factor from drift time [ms] to `unit` under the map's conditions (1 for "raw").
    static double factorFromDriftTime(const PeakMap& map, const String& unit);

    static const StringList& units();

    /// The heading of a drift axis in `unit` (a name of units()): "DT [ms]" for "raw",
    /// "1/K [V*s/cm^2]", "1/K0 [V*s/cm^2]" and "1/K0 corrected [V*s/cm^2]"; any other text
    /// gives "unknown mobility unit" (the unit text itself is never echoed into a table).
    static String getMobilityUnitString(const String& unit);

    /// Whether the values of `array` are drift positions: "LeftBoundMZ" and "RightBoundMZ", the
    /// bounds of picked peaks.
    static bool isDriftBoundArray(const FloatDataArray& array);

  protected:
    void updateMembers_() override;

    String target_unit_;
  };
}
