#pragma once

#include <Tarvex/ANALYSIS/ID/IDMapper.h>
#include <Tarvex/ANALYSIS/ID/QuenarCrossValidation.h>
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/ProteinIdentification.h>

#include <functional>
#include <vector>

namespace Tarvex
{
  /// What the fragmentation-model programs give the training-set assembly: their options and
  /// how they log.
  struct QuenarTrainingOptions
  {
    StringList in;              ///< spectra: mzML or MSP files (the type of the first counts for all)
    StringList id_in;           ///< identifications: idXML files, one per "in" file
    String model_file;          ///< a stored model; empty: a new model from model_parameters
    Param model_parameters;     ///< the "Quenar_parameters" subsection
    bool score_filtering = false;
    double score_threshold = 0.0;
    int min_charge = 1;
    int max_charge = 3;
    ProgressLogger::LogType log_type = ProgressLogger::CMD;
    /// The tool's writeDebug_(text, level) and writeLog_(text); Log_debug and Log_info when unset.
    std::function<void(const String&, int)> debug;
    std::function<void(const String&)> log;
  };

  /// What the assembly yields.
  struct QuenarTrainingSet
  {
    QuenarModel model;
    Param parameters;  ///< the model's parameters right after set-up
    std::vector<RichPeakMap> experiments;
    std::vector<std::vector<PeptideIdentification>> peptide_ids;
    std::vector<std::vector<ProteinIdentification>> protein_ids;
    std::vector<QuenarCrossValidation::Peptide> records;
  };

  enum class QuenarTrainingStatus
  {
    OK,
    /// "id_in" and "in" both given with different numbers of files; nothing is trained.
    UNEQUAL_FILE_COUNTS
  };

  /// Sets the model up, loads the spectra and identifications, attaches the identifications
  /// to the spectra and turns every identified spectrum that passes the model's and the
  /// options' filters into one training record, keeping the strongest spectrum per sequence
  /// and charge. Reader errors propagate.
  QuenarTrainingStatus buildTrainingPeptides(const QuenarTrainingOptions& options, QuenarTrainingSet& result);

  /// Attaches copies of `ids` to the spectra of `experiment` whose retention time lies within
  /// the mapper's RT tolerance (at least RT - tolerance, less than RT + tolerance) and whose
  /// first precursor passes the mapper's m/z test; appends `proteins` to the experiment's
  /// protein identifications. Identifications without a retention time take part in no window.
  /// Logs the counts of assigned, unassigned and empty identifications; an empty `ids` changes
  /// nothing and logs nothing.
  void mapIdentificationsToSpectra(IDMapper& mapper, RichPeakMap& experiment, const std::vector<PeptideIdentification>& ids,
                                   const std::vector<ProteinIdentification>& proteins);

  /// Keeps one record per sequence and charge, the one whose spectrum has the largest total
  /// intensity (the first of equal totals), ordered by sequence, then charge.
  void keepStrongestSpectrumPerPeptide(std::vector<QuenarCrossValidation::Peptide>& records);

  /// The precursor charges to predict for a hit: its own charge, or for charge 0 every
  /// charge from `min_charge` to `max_charge`, both included.
  std::vector<int> synthesisCharges(int hit_charge, int min_charge, int max_charge);
}
