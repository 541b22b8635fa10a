#pragma once

// Keys of the meta values (and names of the data arrays) that one part of the suite writes and
// another reads. Stored files carry these texts: never change one.
namespace Tarvex::MetaValueKeys
{
  // Measurement conditions of an IMS map (see IMSMetaValueDictionary for their descriptions).
  inline constexpr const char* potential_difference = "U";
  inline constexpr const char* drift_tube_length = "drift_tube_length";
  inline constexpr const char* temperature = "temperature";
  inline constexpr const char* pressure = "pressure";
  inline constexpr const char* correction_factor = "correction_factor";
  inline constexpr const char* drift_unit = "drift_unit";
  inline constexpr const char* dead_time = "dead_time_rt";

  // Set by the raw-file import beside the conditions.
  inline constexpr const char* baseline = "B";
  inline constexpr const char* intensity_unit = "intens_unit";
  inline constexpr const char* set_sample_frequency = "setSampleFreq";
  inline constexpr const char* true_sample_frequency = "trueSampleFreq";
  inline constexpr const char* record_length = "recordLength";

  // Feature annotations and reference database descriptions.
  inline constexpr const char* label = "label";

  // Float data arrays of centroided spectra: drift positions of a peak's outermost raw points.
  inline constexpr const char* left_bound_array = "LeftBoundMZ";
  inline constexpr const char* right_bound_array = "RightBoundMZ";

  // Identifications: the native ID of the spectrum an identification was made from.
  inline constexpr const char* spectrum_reference = "spectrum_reference";
}
