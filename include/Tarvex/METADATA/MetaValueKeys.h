#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstddef>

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

  // The hit lists of reference matching, one per method, read back by the hit table.
  inline constexpr std::size_t stable_pair_hits = 0;
  inline constexpr std::size_t density_hits = 1;
  inline constexpr const char* hit_count = "count";
  inline constexpr const char* hit_method = "name";
  inline constexpr const char* hit_label = "label";
  inline constexpr const char* hit_quality = "quality";
  /// "dbHits_<list>:<field>", the key of a field of hit list `list` ("dbHits_0:count").
  inline String hitListKey(std::size_t list, const String& field)
  {
    return "dbHits_" + String(static_cast<unsigned long long>(list)) + ":" + field;
  }
  /// "dbHits_<list>:<field>_<hit>", the key of a field of one hit ("dbHits_1:label_0").
  inline String hitListKey(std::size_t list, const String& field, std::size_t hit)
  {
    return hitListKey(list, field + "_" + String(static_cast<unsigned long long>(hit)));
  }

  // Values of a fitted drift trace, written by the peak finder and read by the peak table.
  inline constexpr const char* fit_quality = "fit_quality";
  inline constexpr const char* tailing_factor_rt_fit = "tailing_factor_rt_fit";
  inline constexpr const char* tailing_factor_rt_data = "tailing_factor_rt_data";
  inline constexpr const char* sdev_rt = "sdev_rt";
  inline constexpr const char* height_rt = "height_rt";
  inline constexpr const char* centroid_drift_lower_bound = "centroid_drift_lb";
  inline constexpr const char* centroid_drift_upper_bound = "centroid_drift_ub";

  // Calibration: the known concentration of sample k is "knownConcentration:<k>" (from 1), a
  // stored curve has its kind under "Calibration" and its parameters below "Calibration:".
  inline constexpr const char* known_concentration = "knownConcentration";
  inline constexpr const char* calibration = "Calibration";
  inline constexpr const char* estimated_concentration = "estimatedConcentration";
  inline constexpr const char* estimation_method = "estimationMethod";

  // Chromatograms and drift spectra cut at a feature: the feature's unique id in decimal.
  inline constexpr const char* generating_feature = "generating_feature";

  /// "parameter: <path>": a processing record's value of the option or parameter `path`.
  inline String parameterKey(const String& path) { return "parameter: " + path; }

  // Float data arrays of centroided spectra: drift positions of a peak's outermost raw points.
  inline constexpr const char* left_bound_array = "LeftBoundMZ";
  inline constexpr const char* right_bound_array = "RightBoundMZ";

  // Identifications: the native ID of the spectrum an identification was made from.
  inline constexpr const char* spectrum_reference = "spectrum_reference";
  // Peptide hits: "target", "decoy" or "target+decoy" (see PeptideHit::isDecoy).
  inline constexpr const char* target_decoy = "target_decoy";
  // Peptide hits: "true" or "false", whether the hit passed the threshold of its search.
  inline constexpr const char* pass_threshold = "pass_threshold";
  // Peptide hits: the m/z that the search engine calculated for the hit's peptide.
  inline constexpr const char* calculated_mz = "calcMZ";
  // Peptide hits: residues the hit's sequence holds in place of the protein's, as a list of
  // "<original><position from 1><replacement>" ("D5N": the fifth residue, D in the protein).
  inline constexpr const char* substitutions = "substitutions";
}
