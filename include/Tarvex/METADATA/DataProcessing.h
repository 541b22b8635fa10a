#pragma once

#include <Tarvex/DATASTRUCTURES/CopyOnWrite.h>
#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/METADATA/Software.h>

#include <set>

namespace Tarvex
{
  /// One processing step: the software, what it did, when, and its parameters as meta values.
  class DataProcessing : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum ProcessingAction
    {
      // Code 0 is an ordinary action, not a null marker; an empty set stands for "no action
      // recorded".
      DATA_PROCESSING = 0,
      CHARGE_DECONVOLUTION = 1,
      DEISOTOPING = 2,
      SMOOTHING = 3,
      CHARGE_CALCULATION = 4,
      PRECURSOR_RECALCULATION = 5,
      BASELINE_REDUCTION = 6,
      PEAK_PICKING = 7,
      ALIGNMENT = 8,
      CALIBRATION = 9,
      NORMALIZATION = 10,
      FILTERING = 11,
      QUANTITATION = 12,
      FEATURE_GROUPING = 13,
      IDENTIFICATION_MAPPING = 14,
      FORMAT_CONVERSION = 15,
      CONVERSION_MZDATA = 16,
      CONVERSION_MZML = 17,
      CONVERSION_MZXML = 18,
      // A new action goes after this one with code 20, which moves SIZE_OF_PROCESSINGACTION from
      // 20 to 21.
      CONVERSION_DTA = 19,
      SIZE_OF_PROCESSINGACTION
    };

    const Software& getSoftware() const { return software_; }
    Software& getSoftware() { return software_; }
    void setSoftware(const Software& software) { software_ = software; }

    const std::set<ProcessingAction>& getProcessingActions() const { return actions_; }
    // The set drops duplicates and iterates by code, not by time of execution: inserting SMOOTHING
    // (3) and then DEISOTOPING (2) yields DEISOTOPING first.
    std::set<ProcessingAction>& getProcessingActions() { return actions_; }
    void setProcessingActions(const std::set<ProcessingAction>& actions) { actions_ = actions; }

    const DateTime& getCompletionTime() const { return completion_time_; }
    void setCompletionTime(const DateTime& time) { completion_time_ = time; }

    // Meta values count too, so two records that differ in one meta value are unequal.
    bool operator==(const DataProcessing& other) const = default;

  private:
    Software software_;
    std::set<ProcessingAction> actions_;
    DateTime completion_time_;
  };

  /// A processing list that the spectra or chromatograms given the same list share.
  using DataProcessingList = CopyOnWrite<std::vector<DataProcessing>>;
}
