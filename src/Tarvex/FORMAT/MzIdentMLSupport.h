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

  /// The name of a unit term of the UO or PSI-MS vocabulary; empty when it is not known.
  String unitName(const String& accession);

  /// Whether smaller values of a score are better, from its name (e-values, p-values,
  /// q-values, posterior error probabilities); other scores are taken as higher-better.
  bool lowerIsBetter(const String& name);

  /// A residue of a peptide that stands in place of the protein's: "D5N" in the meta value
  /// "substitutions" of a hit (position from 1 within the peptide).
  struct Substitution
  {
    char original = 0;
    int location = 0;
    char replacement = 0;
  };
  String substitutionText(const Substitution& substitution);
  /// False for a text of another form.
  bool readSubstitution(const String& text, Substitution& substitution);

  constexpr const char* psm_statistic = "MS:1001143";
  constexpr const char* retention_time = "MS:1000894";
  constexpr const char* scan_start_time = "MS:1000016";
  constexpr const char* retention_time_seconds = "MS:1001114";
  constexpr const char* protein_description = "MS:1001088";
  constexpr const char* sequence_coverage = "MS:1001093";
  constexpr const char* no_threshold = "MS:1001494";
  constexpr const char* tolerance_plus = "MS:1001412";
  constexpr const char* tolerance_minus = "MS:1001413";
  constexpr const char* unknown_modification = "MS:1001460";
  // The peptide of the one item that stands for "no hit" (mzIdentML has no empty result).
  constexpr const char* empty_peptide = "PEP_none";

  // Our own user parameters, named without blanks (other tools make attributes of them). A
  // SpectrumIdentificationResult and a SpectrumIdentificationList that carry the score type
  // describe an identification or a search run of ours: every value of its hits is then one
  // of their parameters, and what the attributes of its items say besides
  // (calculatedMassToCharge, passThreshold, isDecoy of the evidences) is derived from those
  // values, not read.
  constexpr const char* score_type_param = "score_type";
  constexpr const char* higher_better_param = "higher_score_better";
  // Of an identification (at its result) and of a search run (in the protocol's Threshold).
  constexpr const char* threshold_param = "significance_threshold";
  // A list of identifications whose search run the identifications named but did not hold.
  constexpr const char* unknown_run_param = "search_run_unknown";
  // The result that stands in the list of a search run without identifications.
  constexpr const char* empty_run_param = "search_run_without_identifications";
  // The search parameters' modification texts, as they are (at AdditionalSearchParams).
  constexpr const char* fixed_modification_param = "fixed_modification";
  constexpr const char* variable_modification_param = "variable_modification";
  // A protein hit's score and rank (at its DBSequence).
  constexpr const char* protein_score_param = "protein_score";
  constexpr const char* protein_rank_param = "protein_rank";

  /// Whether a userParam is our own parameter `name`, also as earlier files spelled it (with
  /// blanks for the underscores: "score type").
  bool isOwnParam(bool is_cv, const String& param_name, const char* name);
}
