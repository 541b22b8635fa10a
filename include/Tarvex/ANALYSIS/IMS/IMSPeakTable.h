#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/FeatureMap.h>
#include <Tarvex/KERNEL/MSExperiment.h>

namespace Tarvex
{
  /// The peak table of an IMS feature map: a CSV file (CsvFile, fields quoted where needed)
  /// with a header line and one line per feature, in map order. Columns:
  ///
  /// "index" (from 0), "unique id", "RT [s]", the drift axis heading
  /// (IMSDriftConversion::getMobilityUnitString of the map's drift unit, "raw" when it has
  /// none), "intensity", "apex intensity" (the largest intensity of the map's peaks inside the
  /// bounding box of the feature's convex hulls; "nan" without hulls or peaks there),
  /// "FWHM [s]" (the feature's width), "quality", "charge", then the trace values
  /// "fit_quality", "tailing_factor_rt_fit", "tailing_factor_rt_data", "sdev_rt", "height_rt",
  /// "centroid_drift_lb", "centroid_drift_ub" and the label (headed by the display name of the
  /// dictionary's label entry): meta values, empty where the feature has none.
  ///
  /// Numbers are in the text form of String (shortest round trip, "inf", "-inf", "nan").
  class IMSPeakTable : public DefaultParamHandler
  {
  public:
    IMSPeakTable();

    /// The separator text that a value of the parameter "separator" stands for: a tab for "tab",
    /// the value itself otherwise. setParameters checks it with singleCharacterSeparator
    /// (Exception::InvalidValue for an empty or unusable one).
    static String separatorText(const String& parameter);

    /// The header fields, in column order, for a map whose drift unit is `drift_unit`.
    static StringList headerFields(const String& drift_unit);

    /// Writes the table of `features` with the peaks of `map` to `path` (replaced only when
    /// complete). An empty feature map gives the header line alone.
    void generatePeakTable(const FeatureMap& features, const PeakMap& map, const String& path) const;

  protected:
    void updateMembers_() override;

  private:
    char separator_ = ',';
  };
}
