#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/METADATA/PeptideHit.h>

#include <map>
#include <vector>

namespace Tarvex
{
  /// Grid search of QuenarModel parameters by k-fold cross validation.
  ///
  /// The records are split into "number_of_folds" folds by peptide (every record of one
  /// unmodified sequence falls into the same fold, so no peptide is trained and judged at
  /// once). For each fold a model with the candidate parameters is trained from scratch on the
  /// other folds; the score of the candidate is the mean cosine of predicted and observed
  /// spectra over all held-out records.
  class QuenarCrossValidation : public DefaultParamHandler
  {
  public:
    /// One training record: an identified spectrum with its peptide.
    struct Peptide
    {
      Peptide() = default;
      Peptide(const Peptide&) = default;
      Peptide& operator=(const Peptide&) = default;
      virtual ~Peptide() = default;

      AASequence sequence;
      int charge = 0;
      MSSpectrum<RichPeak1D> spectrum;
      std::vector<PeptideHit> hits;
    };

    /// The range one parameter is searched over: min, min + step, ... up to max.
    struct Option
    {
      enum Type
      {
        INT = 0,
        DOUBLE = 1
      };

      Option() = default;
      Option(Type type, double min, double max, double stepsize) : type(type), min(min), max(max), stepsize(stepsize) {}

      /// The grid values (rounded for INT). Throws Exception::InvalidParameter for a step of 0
      /// or less, min above max, a value that is not finite, or more than MAX_GRID_VALUES values.
      std::vector<double> values() const;

      Type type = DOUBLE;
      double min = 0.0;
      double max = 0.0;
      double stepsize = 1.0;
    };

    /// Largest number of candidate parameter sets one apply() may judge.
    static constexpr size_t MAX_GRID_VALUES = 100000;
    /// Largest "number_of_folds": each fold trains a model on all the others.
    static constexpr int MAX_FOLDS = 100;

    QuenarCrossValidation();

    /// Throws Exception::InvalidParameter naming the parameter for an option that values()
    /// refuses; nothing is set then.
    void setOptions(const std::map<String, Option>& options);
    void setOption(const String& name, const Option& option);
    const std::map<String, Option>& getOptions() const { return options_; }

    /// Judges every combination of the option values, each on top of `optimal`, and writes the
    /// best into `optimal` (the first of equal scores, in grid order); returns its score. With
    /// no option set, or records of fewer than two peptides, `optimal` stays as it is and the
    /// score of `optimal` itself (0 without records) is returned. `model` gives the starting
    /// model; its trained sums play no part. Throws Exception::InvalidParameter, before any
    /// training, for an option the model has no parameter for or whose values the model
    /// refuses.
    double apply(Param& optimal, const QuenarModel& model, const std::vector<Peptide>& records) const;

    /// The held-out cosine of each record (in record order) for a model with `parameters`.
    std::vector<double> heldOutCosines(const Param& parameters, const std::vector<Peptide>& records) const;
    /// The cosine of the uniform b/y model with `parameters` for each record.
    std::vector<double> uniformCosines(const Param& parameters, const std::vector<Peptide>& records) const;
    /// The fold of each record (0 .. folds - 1) and the number of folds used.
    std::vector<size_t> assignFolds(const std::vector<Peptide>& records, size_t& folds) const;

    static double mean(const std::vector<double>& values);
    static double median(std::vector<double> values);

  private:
    double score_(const Param& parameters, const std::vector<Peptide>& records) const;

    std::map<String, Option> options_;
  };
}
