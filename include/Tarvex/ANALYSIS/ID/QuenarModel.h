#pragma once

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
  /// model. The parameters (see the constructor's defaults) keep their meaning after training:
  /// the pathway shares, the prior, the intensity floors, the m/z range, fragment charges and
  /// isotopes act on every prediction.
  class QuenarModel : public DefaultParamHandler
  {
  public:
    /// Ion series the model predicts; codes are stored in model files by name.
    enum IonKind
    {
      B_ION = 0,
      Y_ION,
      A_ION,
      B_ION_H2O,
      B_ION_NH3,
      Y_ION_H2O,
      Y_ION_NH3,
      PRECURSOR_H2O,  ///< the unfragmented precursor at its own charge, less water, ammonia or both
      PRECURSOR_NH3,
      PRECURSOR_H2O_NH3,
      NUMBER_OF_ION_KINDS
    };

    /// The two cleavage pathways of the mobile-proton picture.
    enum Pathway
    {
      CHARGE_DIRECTED = 0,
      CHARGE_REMOTE,
      NUMBER_OF_PATHWAYS
    };

    /// Largest "model_depth" and fragment charge the tables hold.
    static constexpr int MAX_MODEL_DEPTH = 12;
    static constexpr int MAX_FRAGMENT_CHARGE = 4;
    /// Residue symbols of the context: 'A'..'Z' and one for "beyond the terminus".
    static constexpr int NUMBER_OF_RESIDUE_SYMBOLS = 27;
    /// Precursor charge classes of the base intensities: 1, 2, 3 or more.
    static constexpr int NUMBER_OF_CHARGE_CLASSES = 3;
    /// Classes of a fragment's place in the peptide: 1 or 2 residues long, 1 or 2 residues
    /// short of the whole peptide, else by its share of the residues (below 1/3, 1/2, 2/3, above).
    static constexpr int NUMBER_OF_POSITION_CLASSES = 8;
    /// Classes of a fragment's basic residues, where the protons sit: none, K or H only, R.
    static constexpr int NUMBER_OF_BASICITY_CLASSES = 3;
    /// Weight of the prior in the estimates, in observations of one ion.
    static constexpr double PRIOR_WEIGHT = 50.0;
    /// First line of a model file of this version.
    static constexpr const char* FILE_HEADER = "QuenarModel 1";

    /// Meta values of predicted peaks.
    static constexpr const char* ION_TYPE = "IonType";          ///< "a", "b", "y" or "p"
    static constexpr const char* ION_POSITION = "IonPosition";  ///< residues in the fragment
    static constexpr const char* ION_CHARGE = "IonCharge";
    static constexpr const char* ION_LOSS = "IonLoss";          ///< "", "H2O", "NH3" or "H2O+NH3"
    static constexpr const char* ION_ISOTOPE = "IonIsotope";    ///< 0 for the monoisotopic peak

    /// A predicted fragment ion.
    struct FragmentIon
    {
      IonKind kind = B_ION;
      size_t position = 0;  ///< number of residues of the fragment
      int charge = 1;
      int isotope = 0;
      double mz = 0.0;

      /// "a", "b", "y" or "p" (precursor).
      String ionType() const;
      /// "", "H2O", "NH3" or "H2O+NH3".
      String loss() const;
      /// NIST notation: "b3", "y5-18^2", "b4-17", "y2i" (an isotope peak), "p-18^2".
      String annotation() const;
    };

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
    double getTrainedSpectra() const { return trained_spectra_; }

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
    struct Sums
    {
      double intensity = 0.0;
      double weight = 0.0;
      bool operator==(const Sums& other) const = default;
    };

    /// One spectrum kept for evaluate().
    struct TrainedSpectrum
    {
      AASequence sequence;
      unsigned int charge = 0;
      MSSpectrum<RichPeak1D> spectrum;
    };

    struct Settings
    {
      int model_depth = 4;
      size_t visible_model_depth = 30;
      double lower_mz = 200.0;
      double upper_mz = 2000.0;
      double charge_directed_threshold = 0.3;
      double charge_remote_threshold = 0.2;
      double charge_loss_factor = 0.5;
      double min_enhancement_factor = 0.1;
      double side_chain_activation = 0.2;
      std::array<double, NUMBER_OF_ION_KINDS> min_intensity{};
      int max_fragment_charge = 2;
      int max_isotope = 1;
      int max_fragment_charge_training = 2;
      double tolerance = 0.5;
    };

    struct SiteContext;
    class FileReader;

    static constexpr int OFFSETS = 2 * MAX_MODEL_DEPTH;
    static constexpr size_t BASE_CELLS =
        size_t(NUMBER_OF_PATHWAYS) * NUMBER_OF_ION_KINDS * NUMBER_OF_CHARGE_CLASSES * MAX_FRAGMENT_CHARGE;
    static constexpr size_t CONTEXT_CELLS =
        size_t(NUMBER_OF_PATHWAYS) * NUMBER_OF_ION_KINDS * MAX_FRAGMENT_CHARGE * OFFSETS * NUMBER_OF_RESIDUE_SYMBOLS;
    static constexpr size_t POSITION_CELLS = size_t(NUMBER_OF_PATHWAYS) * NUMBER_OF_ION_KINDS * MAX_FRAGMENT_CHARGE *
                                             NUMBER_OF_CHARGE_CLASSES * NUMBER_OF_POSITION_CLASSES;
    static constexpr size_t BASICITY_CELLS = size_t(NUMBER_OF_PATHWAYS) * NUMBER_OF_ION_KINDS * MAX_FRAGMENT_CHARGE *
                                             NUMBER_OF_CHARGE_CLASSES * NUMBER_OF_BASICITY_CLASSES;

    /// Cells of the tables; charges count from 1, offsets from -MAX_MODEL_DEPTH.
    static size_t baseIndex_(int pathway, int kind, int charge_class, int charge);
    static size_t contextIndex_(int pathway, int kind, int charge, int offset, int residue);
    static size_t positionIndex_(int pathway, int kind, int charge, int charge_class, int position_class);
    static size_t basicityIndex_(int pathway, int kind, int charge, int charge_class, int basicity_class);
    static int positionClass_(size_t fragment_length, size_t peptide_length);
    static int basicityClass_(const String& residues, int kind, size_t fragment_length);

    int highestFragmentCharge_(unsigned int precursor_charge) const;
    double priorBase_(int kind, int charge) const;
    double priorFactor_(int pathway, int offset, int residue) const;
    bool isTrainedCharge_(int charge) const { return charge <= settings_.max_fragment_charge_training; }
    double baseEstimate_(int pathway, int kind, int charge_class, int charge) const;
    double kindMean_(int pathway, int kind, int charge) const;
    double factorEstimate_(int pathway, int kind, int charge, int offset, int residue, double mean) const;
    double classEstimate_(const std::vector<Sums>& table, size_t cell, int charge, double mean) const;
    double intensity_(const SiteContext& site, const FragmentIon& ion,
                      const std::array<double, NUMBER_OF_PATHWAYS>& shares, int charge_class) const;
    /// Fragments up to `highest_charge`, and with a `precursor_charge` the precursor's losses.
    std::vector<FragmentIon> fragments_(const AASequence& sequence, int highest_charge, unsigned int precursor_charge) const;
    void fillSpectrum_(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
                       const std::vector<std::pair<FragmentIon, double>>& peaks) const;

    Settings settings_;
    std::vector<Sums> base_;
    std::vector<Sums> context_;
    std::vector<Sums> position_;
    std::vector<Sums> basicity_;
    double trained_spectra_ = 0.0;
    std::vector<TrainedSpectrum> evaluation_spectra_;
  };
}
