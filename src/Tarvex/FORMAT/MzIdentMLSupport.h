#pragma once

// What the mzIdentML reader and writer share: the PSI-MS vocabulary, the accessions both
// directions use and our own user parameters at a SpectrumIdentificationResult.

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  class ControlledVocabulary;
}

namespace Tarvex::Internal::MzIdentML
{
  /// The PSI-MS vocabulary, loaded once per process.
  const ControlledVocabulary& psiMS();

  /// The accession of a current PSI-MS term of that name; empty when there is none.
  String termAccession(const String& name);

  /// Whether smaller values of a score are better, from its name (e-values, p-values,
  /// q-values, posterior error probabilities); other scores are taken as higher-better.
  bool lowerIsBetter(const String& name);

  constexpr const char* psm_statistic = "MS:1001143";
  constexpr const char* retention_time = "MS:1000894";
  constexpr const char* scan_start_time = "MS:1000016";
  constexpr const char* protein_description = "MS:1001088";
  constexpr const char* tolerance_plus = "MS:1001412";
  constexpr const char* tolerance_minus = "MS:1001413";
  constexpr const char* unknown_modification = "MS:1001460";
  // The peptide of the one item that stands for "no hit" (mzIdentML has no empty result).
  constexpr const char* empty_peptide = "PEP_none";

  // Our own user parameters at a SpectrumIdentificationResult.
  constexpr const char* score_type_param = "score type";
  constexpr const char* higher_better_param = "higher score better";
  constexpr const char* threshold_param = "significance threshold";
}
