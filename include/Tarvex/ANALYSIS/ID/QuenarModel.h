#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelFile.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelParameters.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/ANALYSIS/ID/QuenarPredictor.h>
#include <Tarvex/CHEMISTRY/AASequence.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <array>
#include <iosfwd>
#include <vector>

namespace Tarvex
{
  /// A trainable model of the fragment-ion intensities of peptides in collision-induced
  /// dissociation, built on the mobile-proton picture (docs/quenar-model.md).
  ///
  /// A peptide of charge z holds its protons at the basic residues (R fully, K and H half); the
  /// protons left over are mobile. Their share, the proton mobility, weighs two cleavage
  /// pathways: charge-directed (mobile protons, every amide bond, enhanced N-terminal to
  /// proline) and charge-remote (sequestered protons, activated by the acidic side chains of D
  /// and E). Each pathway predicts the intensity of every a, b and y ion and of the water and
  /// ammonia losses of b and y at each fragment charge as a base intensity times one factor per
  /// residue in a window of "model_depth" residues on either side of the cleaved bond and one
  /// factor each for the fragment's place in the peptide and its basic residues; the
  /// precursor's water and ammonia losses have a base intensity of their own.
  ///
  /// Training matches the predicted fragments of an identified spectrum to its peaks and adds
  /// the matched intensities (relative to their mean over the spectrum's predicted ions) to running sums per
  /// pathway, ion type, fragment charge and residue context, weighted by the pathway's share.
  /// The estimates are those sums shrunk towards the chemical prior set by the parameters, so
  /// an untrained model predicts from the prior alone and training can go on from a stored
  /// model. The parameters (QuenarModelParameters::defaults) keep their meaning after training:
  /// the pathway shares, the prior, the intensity floors, the m/z range, fragment charges and
  /// isotopes act on every prediction.
  ///
  /// The model joins its parts: the parameters (QuenarModelParameters), the learned sums
  /// (QuenarModelTables), the predictions (QuenarPredictor), the training (QuenarTrainer) and
  /// the model file (QuenarModelFile).
  class QuenarModel : public DefaultParamHandler
  {
  public:
    using IonKind = QuenarFragmentIon::IonKind;
    using Pathway = QuenarFragmentIon::Pathway;
    using enum QuenarFragmentIon::IonKind;
    using enum QuenarFragmentIon::Pathway;
    /// A predicted fragment ion.
    using FragmentIon = QuenarFragmentIon;

    static constexpr int MAX_MODEL_DEPTH = QuenarModelParameters::MAX_MODEL_DEPTH;
    static constexpr int MAX_FRAGMENT_CHARGE = QuenarModelParameters::MAX_FRAGMENT_CHARGE;
    static constexpr int NUMBER_OF_RESIDUE_SYMBOLS = QuenarModelTables::NUMBER_OF_RESIDUE_SYMBOLS;
    static constexpr int NUMBER_OF_CHARGE_CLASSES = QuenarModelTables::NUMBER_OF_CHARGE_CLASSES;
    static constexpr int NUMBER_OF_POSITION_CLASSES = QuenarModelTables::NUMBER_OF_POSITION_CLASSES;
    static constexpr int NUMBER_OF_BASICITY_CLASSES = QuenarModelTables::NUMBER_OF_BASICITY_CLASSES;
    static constexpr double PRIOR_WEIGHT = QuenarPredictor::PRIOR_WEIGHT;
    static constexpr const char* FILE_HEADER = QuenarModelFile::HEADER;

    /// Meta values of predicted peaks.
    static constexpr const char* ION_TYPE = QuenarPredictor::ION_TYPE;
    static constexpr const char* ION_POSITION = QuenarPredictor::ION_POSITION;
    static constexpr const char* ION_CHARGE = QuenarPredictor::ION_CHARGE;
    static constexpr const char* ION_LOSS = QuenarPredictor::ION_LOSS;
    static constexpr const char* ION_ISOTOPE = QuenarPredictor::ION_ISOTOPE;

    /// How well the model explains the spectra it was trained on (evaluate()).
    struct Evaluation
    {
      size_t spectra = 0;
      double mean_cosine = 0.0;
      double median_cosine = 0.0;
    };

    QuenarModel();

    /// Rebuilds the model from its current parameters; with `reset_training` the trained sums
    /// are cleared too (an untrained model).
    void init(bool reset_training = true);

    /// Learns from one identified spectrum of `sequence` at precursor charge `charge`. Returns
    /// false, learning nothing, for a sequence of fewer than 2 or more than
    /// "visible_model_depth" residues, a charge of 0, or a spectrum without a peak at any of
    /// the predicted ions.
    bool train(const MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge);

    /// The cosine of the current prediction and each spectrum trained since construction,
    /// init(true) or readFromFile; logged on Log_info.
    Evaluation evaluate() const;

    /// Replaces the peaks of `spectrum` by the predicted spectrum of `sequence` at precursor
    /// charge `charge`: peaks sorted by m/z, intensities relative to the strongest (1), each
    /// annotated with its ion (the meta values above and MSPFile's peak annotation). Sets MS
    /// level 2 and one precursor at the peptide's m/z. Throws Exception::IllegalArgument for
    /// charge 0 or an empty sequence.
    void getSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const;

    /// The baseline of a uniform b/y model: every b and y ion of the charges this model
    /// predicts, within its m/z range, at intensity 1, sorted by m/z.
    void getUniformSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const;

    /// The fragments predicted for `sequence` at `charge` (monoisotopic, within the m/z range)
    /// with their unscaled intensities, in site order.
    std::vector<std::pair<FragmentIon, double>> predictFragments(const AASequence& sequence, unsigned int charge) const;

    /// A predictor whose estimates are worked out once: predictFragments of many peptides (a
    /// search) at a fraction of the cost. It refers to this model, which must outlive it and
    /// not change while it is used.
    QuenarPredictor precomputedPredictor() const { return QuenarPredictor(settings_, tables_, true); }

    /// The proton mobility of `sequence` at `charge`, from 0 (every proton sequestered at a
    /// basic residue) to 1.
    static double protonMobility(const AASequence& sequence, unsigned int charge);
    /// The shares of the two pathways for that mobility (they add up to 1).
    std::array<double, NUMBER_OF_PATHWAYS> pathwayShares(double mobility) const;

    /// The cosine of two spectra: peaks are paired within `tolerance` (strongest first, each
    /// peak used once), unpaired peaks count in the norms only. 0 when either has no intensity.
    static double cosine(const MSSpectrum<RichPeak1D>& first, const MSSpectrum<RichPeak1D>& second, double tolerance);

    /// Spectra trained since construction, init(true) or the last readFromFile, and in all
    /// (the stored count included).
    size_t getEvaluationSpectra() const { return evaluation_spectra_.size(); }
    double getTrainedSpectra() const { return tables_.trained_spectra; }

    /// The model file: a versioned text of the parameters and running sums
    /// (docs/quenar-model.md). Writing goes through AtomicOutputFile; a read replaces the
    /// whole model. readFromFile throws Exception::FileNotFound or FileNotReadable, and
    /// Exception::ParseError naming the file, the line and what is wrong; the model is
    /// unchanged then.
    void writeToFile(const String& filename) const;
    void readFromFile(const String& filename);
    void write(std::ostream& os) const;
    void read(std::istream& is, const String& source_name);

    bool operator==(const QuenarModel& other) const;

  protected:
    void updateMembers_() override;

  private:
    /// One spectrum kept for evaluate().
    struct TrainedSpectrum
    {
      AASequence sequence;
      unsigned int charge = 0;
      MSSpectrum<RichPeak1D> spectrum;
    };

    QuenarPredictor predictor_() const { return QuenarPredictor(settings_, tables_); }

    QuenarModelParameters settings_;
    QuenarModelTables tables_;
    std::vector<TrainedSpectrum> evaluation_spectra_;
  };
}
