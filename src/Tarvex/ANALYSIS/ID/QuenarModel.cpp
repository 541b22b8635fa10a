/*
 * Learns how peptides break into fragment ions and predicts their spectra. train matches the
 * expected ions to a spectrum's peaks and adds sums of intensity and weight to four tables: ion
 * kind, residues around the bond, fragment position and basic residues. predictFragments smooths
 * these sums toward priors and multiplies them into one intensity per ion, which getSpectrum turns
 * into peaks. Training and prediction share fragments_ and the index functions, so a change there
 * affects both. write and FileReader store the parameters and tables as text; the spectra kept for
 * evaluate are not stored.
 */
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/MSPFile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstring>
#include <limits>
#include <numeric>
#include <sstream>

namespace Tarvex
{
  namespace
  {
    constexpr double proton_mass = 1.007276466621;
    constexpr double water_mass = 18.0105646863;
    constexpr double ammonia_mass = 17.0265491015;
    constexpr double isotope_spacing = 1.0033548378;
    /// Averagine: the mean number of heavy isotopes per dalton of peptide mass.
    constexpr double heavy_isotopes_per_dalton = 1.0 / 1800.0;
    // Letters take the indices from 0; the last one stands for places beyond the peptide's ends
    // and for codes that are not capital letters.
    constexpr int terminus_symbol = QuenarModel::NUMBER_OF_RESIDUE_SYMBOLS - 1;
    // Limits how much memory one line of a model file can take while it is read.
    constexpr size_t longest_line = 1 << 20;
    constexpr size_t most_list_items = 100000;

    // Indexed by ion kind and written to model files: the order must follow the enumeration, and a
    // changed name makes files that use it unreadable.
    const std::array<const char*, QuenarModel::NUMBER_OF_ION_KINDS> kind_names = {
        "b", "y", "a", "b-H2O", "b-NH3", "y-H2O", "y-NH3", "p-H2O", "p-NH3", "p-H2O-NH3"};
    const std::array<const char*, QuenarModel::NUMBER_OF_PATHWAYS> pathway_names = {"charge_directed", "charge_remote"};
    /// Prior base intensities relative to the mean intensity of a spectrum's predicted ions.
    const std::array<double, QuenarModel::NUMBER_OF_ION_KINDS> kind_priors = {1.5, 2.0, 0.25, 0.2, 0.15,
                                                                                  0.25, 0.15, 1.5, 0.5, 0.25};

    // Prefix kinds hold the N-terminal residues and count their position from that end. Precursor
    // kinds also return false, so callers have to treat them separately.
    bool isPrefixKind(int kind)
    {
      return kind == QuenarModel::B_ION || kind == QuenarModel::A_ION || kind == QuenarModel::B_ION_H2O ||
             kind == QuenarModel::B_ION_NH3;
    }

    // Relies on the precursor kinds being the last of the enumeration; fragments_ uses the same
    // order in its loops.
    bool isPrecursorKind(int kind) { return kind >= QuenarModel::PRECURSOR_H2O; }

    // A result of 0.0 means that the kind has no loss, and callers test for exactly that.
    double lossMass(int kind)
    {
      switch (kind)
      {
        case QuenarModel::PRECURSOR_H2O: return water_mass;
        case QuenarModel::PRECURSOR_NH3: return ammonia_mass;
        case QuenarModel::PRECURSOR_H2O_NH3: return water_mass + ammonia_mass;
        case QuenarModel::B_ION_H2O:
        case QuenarModel::Y_ION_H2O: return water_mass;
        case QuenarModel::B_ION_NH3:
        case QuenarModel::Y_ION_NH3: return ammonia_mass;
        default: return 0.0;
      }
    }

    int residueSymbol(char code) { return code >= 'A' && code <= 'Z' ? code - 'A' : terminus_symbol; }

    /// Whether a fragment of residues [first, last) can lose water (S, T, E, D) or ammonia
    /// (R, K, Q, N) as `kind` says.
    bool lossPossible(int kind, const String& residues, size_t first, size_t last)
    {
      const double loss = lossMass(kind);
      if (loss == 0.0 || isPrecursorKind(kind)) return true;
      // The exact comparison works because lossMass returned this very constant. A fragment GAS
      // may lose water through its S but not ammonia.
      const char* donors = loss == water_mass ? "STED" : "RKQN";
      for (size_t i = first; i < last; ++i)
        if (std::strchr(donors, residues[i]) != nullptr) return true;
      return false;
    }

    // Drops peaks that are not finite or not positive and sorts by m/z, the order strongestNear
    // and cosine depend on.
    std::vector<std::pair<double, double>> sortedPeaks(const MSSpectrum<RichPeak1D>& spectrum)
    {
      std::vector<std::pair<double, double>> peaks;
      peaks.reserve(spectrum.size());
      for (const RichPeak1D& peak : spectrum)
      {
        if (std::isfinite(peak.getMZ()) && std::isfinite(peak.getIntensity()) && peak.getIntensity() > 0.0f)
          peaks.emplace_back(peak.getMZ(), peak.getIntensity());
      }
      std::sort(peaks.begin(), peaks.end());
      return peaks;
    }

    double strongestNear(const std::vector<std::pair<double, double>>& peaks, double mz, double tolerance)
    {
      // The -1.0 sorts before any kept intensity, so a peak exactly at the lower border is
      // included.
      auto it = std::lower_bound(peaks.begin(), peaks.end(), std::make_pair(mz - tolerance, -1.0));
      // Stays 0 when no peak is in range, which train records as a fragment that was not observed.
      double strongest = 0.0;
      for (; it != peaks.end() && it->first <= mz + tolerance; ++it) strongest = std::max(strongest, it->second);
      return strongest;
    }

    // Values are stored one per line, so line breaks must not appear raw. The backslash is escaped
    // too, or unescape_ could not tell an escape from plain text.
    String escapeText(const String& text)
    {
      String escaped;
      for (char c : text)
      {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
      }
      return escaped;
    }

    String number(double value) { return String::shortest(value); }
  }

  /// The residues around the cleavage sites of one peptide.
  struct QuenarModel::SiteContext
  {
    String residues;  ///< one-letter codes

    int symbol(long long index) const
    {
      // Context windows may reach past either end of the peptide; such places get the terminus
      // symbol, so callers need no bounds check.
      if (index < 0 || index >= static_cast<long long>(residues.size())) return terminus_symbol;
      return residueSymbol(residues[static_cast<size_t>(index)]);
    }
  };

  String QuenarModel::FragmentIon::ionType() const
  {
    // Asked before isPrefixKind, which also holds for a ions and would make them b. Ions with a
    // loss report the type of the ion they come from.
    if (kind == A_ION) return "a";
    if (isPrecursorKind(kind)) return "p";
    return isPrefixKind(kind) ? "b" : "y";
  }

  String QuenarModel::FragmentIon::loss() const
  {
    const double mass = lossMass(kind);
    if (mass == 0.0) return "";
    if (kind == PRECURSOR_H2O_NH3) return "H2O+NH3";
    return mass == water_mass ? "H2O" : "NH3";
  }

  // The seventh y ion with a water loss, one heavy isotope and charge 2 reads y7-18i^2; with two
  // heavy isotopes it reads y7-18+2i^2. Precursor losses carry no position.
  String QuenarModel::FragmentIon::annotation() const
  {
    String text = ionType() + String(static_cast<unsigned long>(position));
    const String lost = loss();
    if (isPrecursorKind(kind)) text = "p";
    if (!lost.empty()) text += lost == "H2O" ? "-18" : lost == "NH3" ? "-17" : "-35";
    if (isotope == 1) text += "i";
    else if (isotope > 1) text += "+" + String(isotope) + "i";
    if (charge > 1) text += "^" + String(charge);
    return text;
  }

  QuenarModel::QuenarModel() : DefaultParamHandler("QuenarModel")
  {
    defaults_.setValue("fixed_modifications", StringList(),
                       "Modifications every fitting residue carries, e.g. 'Carbamidomethyl (C)' or '57.021464@C'.");
    defaults_.setValue("variable_modifications", StringList(), "Modifications a residue may carry, e.g. 'Oxidation (M)'.");
    defaults_.setValue("visible_model_depth", 30, "The longest peptide (residues) the model learns from.");
    defaults_.setMinInt("visible_model_depth", 2);
    defaults_.setValue("model_depth", 4,
                       "Residues on either side of a cleaved bond whose identity scales the cleavage (the context of the tables).");
    defaults_.setMinInt("model_depth", 1);
    // The context table has cells for offsets up to this depth and no further.
    defaults_.setMaxInt("model_depth", MAX_MODEL_DEPTH);
    defaults_.setValue("upper_mz", 2000.0, "Largest m/z of a predicted or learned fragment.");
    defaults_.setMinFloat("upper_mz", 0.0);
    defaults_.setValue("lower_mz", 200.0, "Smallest m/z of a predicted or learned fragment.");
    defaults_.setMinFloat("lower_mz", 0.0);
    defaults_.setValue("charge_directed_threshold", 0.3,
                       "Least share of the charge-directed pathway, however few mobile protons the peptide has.");
    defaults_.setMinFloat("charge_directed_threshold", 0.0);
    defaults_.setMaxFloat("charge_directed_threshold", 1.0);
    defaults_.setValue("charge_remote_threshold", 0.2,
                       "Least share of the charge-remote pathway, however mobile the peptide's protons are.");
    defaults_.setMinFloat("charge_remote_threshold", 0.0);
    defaults_.setMaxFloat("charge_remote_threshold", 1.0);
    defaults_.setValue("charge_loss_factor", 0.5,
                       "Prior intensity of a fragment relative to the same fragment with one charge less.");
    defaults_.setMinFloat("charge_loss_factor", 0.0);
    defaults_.setValue("min_enhancement_factor", 0.1,
                       "Least factor by which the residues around a bond scale its cleavage (stronger suppression is cut off).");
    defaults_.setMinFloat("min_enhancement_factor", 0.0);
    defaults_.setValue("side_chain_activation", 0.2,
                       "Share of charge-remote cleavages C-terminal to D or E that the acidic side chain activates "
                       "(prior factor 1 / (1 - value)).");
    defaults_.setMinFloat("side_chain_activation", 0.0);
    // Must stay below 1, since the prior factor divides by 1 minus this value; 0.95 limits the
    // factor to 20.
    defaults_.setMaxFloat("side_chain_activation", 0.95);
    const std::array<std::pair<const char*, double>, 5> floors = {
        {{"min_a_ion_intensity", 0.05}, {"min_b_ion_intensity", 0.15}, {"min_y_ion_intensity", 0.2},
         {"min_b_loss_intensity", 0.02}, {"min_y_loss_intensity", 0.05}}};
    const std::array<const char*, 5> floor_texts = {"a ion", "b ion", "y ion", "water or ammonia loss of a b ion",
                                                    "water or ammonia loss of a y ion"};
    // The five floors share the range 0 to 1; updateMembers_ reads them back by the same names.
    for (size_t i = 0; i < floors.size(); ++i)
    {
      defaults_.setValue(floors[i].first, floors[i].second,
                         String("Least intensity, relative to the strongest predicted peak, of every predicted ") +
                             floor_texts[i] + ".");
      defaults_.setMinFloat(floors[i].first, 0.0);
      defaults_.setMaxFloat(floors[i].first, 1.0);
    }
    defaults_.setValue("max_fragment_charge", 2, "Highest fragment charge predicted (at most the precursor charge less one).");
    defaults_.setMinInt("max_fragment_charge", 1);
    defaults_.setMaxInt("max_fragment_charge", MAX_FRAGMENT_CHARGE);
    defaults_.setValue("max_isotope", 1, "Peaks predicted per fragment: the monoisotopic one and the isotopes after it.");
    defaults_.setMinInt("max_isotope", 1);
    defaults_.setMaxInt("max_isotope", 6);
    defaults_.setValue("max_fragment_charge_training", 2,
                       "Highest fragment charge learned; higher charges are predicted from the prior.");
    defaults_.setMinInt("max_fragment_charge_training", 1);
    defaults_.setMaxInt("max_fragment_charge_training", MAX_FRAGMENT_CHARGE);
    defaults_.setValue("fragment_mass_tolerance", 0.5, "Largest m/z distance (Th) of an observed peak from a fragment it explains.");
    defaults_.setMinFloat("fragment_mass_tolerance", 1e-6);
    defaultsToParam_();
    // Gives the tables their full size. The index functions compute cells without checking, so no
    // table may be used before this.
    init(true);
  }

  // Copies the parameters into plain fields for the inner loops. The tables are left alone, so a
  // trained model keeps its sums when a setting changes.
  void QuenarModel::updateMembers_()
  {
    settings_.model_depth = param_.getValue("model_depth");
    settings_.visible_model_depth = static_cast<size_t>(param_.getValue("visible_model_depth").toInt());
    settings_.lower_mz = param_.getValue("lower_mz");
    settings_.upper_mz = param_.getValue("upper_mz");
    settings_.charge_directed_threshold = param_.getValue("charge_directed_threshold");
    settings_.charge_remote_threshold = param_.getValue("charge_remote_threshold");
    settings_.charge_loss_factor = param_.getValue("charge_loss_factor");
    settings_.min_enhancement_factor = param_.getValue("min_enhancement_factor");
    settings_.side_chain_activation = param_.getValue("side_chain_activation");
    settings_.min_intensity[B_ION] = param_.getValue("min_b_ion_intensity");
    settings_.min_intensity[Y_ION] = param_.getValue("min_y_ion_intensity");
    settings_.min_intensity[A_ION] = param_.getValue("min_a_ion_intensity");
    // Water and ammonia losses of one ion type share a floor.
    settings_.min_intensity[B_ION_H2O] = settings_.min_intensity[B_ION_NH3] = param_.getValue("min_b_loss_intensity");
    settings_.min_intensity[Y_ION_H2O] = settings_.min_intensity[Y_ION_NH3] = param_.getValue("min_y_loss_intensity");
    settings_.max_fragment_charge = param_.getValue("max_fragment_charge");
    settings_.max_isotope = param_.getValue("max_isotope");
    settings_.max_fragment_charge_training = param_.getValue("max_fragment_charge_training");
    settings_.tolerance = param_.getValue("fragment_mass_tolerance");
  }

  // Clears the tables, the spectrum count and the kept spectra together, because they describe the
  // same training. With false the sums survive, unless a table has the wrong size.
  void QuenarModel::init(bool reset_training)
  {
    updateMembers_();
    if (reset_training || base_.size() != BASE_CELLS || context_.size() != CONTEXT_CELLS ||
        position_.size() != POSITION_CELLS || basicity_.size() != BASICITY_CELLS)
    {
      base_.assign(BASE_CELLS, Sums());
      context_.assign(CONTEXT_CELLS, Sums());
      position_.assign(POSITION_CELLS, Sums());
      basicity_.assign(BASICITY_CELLS, Sums());
      trained_spectra_ = 0.0;
      evaluation_spectra_.clear();
    }
  }

  // Cells lie in nested order with the charge running fastest. charge counts from 1 but
  // charge_class from 0, hence the charge - 1.
  size_t QuenarModel::baseIndex_(int pathway, int kind, int charge_class, int charge)
  {
    return ((static_cast<size_t>(pathway) * NUMBER_OF_ION_KINDS + kind) * NUMBER_OF_CHARGE_CLASSES + charge_class) *
               MAX_FRAGMENT_CHARGE + (charge - 1);
  }

  size_t QuenarModel::contextIndex_(int pathway, int kind, int charge, int offset, int residue)
  {
    // Offsets start at -MAX_MODEL_DEPTH, so adding it makes the first one 0. Using the maximum
    // instead of the current model_depth keeps cells in place when that setting changes.
    return (((static_cast<size_t>(pathway) * NUMBER_OF_ION_KINDS + kind) * MAX_FRAGMENT_CHARGE + (charge - 1)) * OFFSETS +
            (offset + MAX_MODEL_DEPTH)) * NUMBER_OF_RESIDUE_SYMBOLS + residue;
  }

  // Takes charge before charge_class, the reverse of baseIndex_; all are ints, so the compiler
  // would not notice a swap. basicityIndex_ has the same signature, which lets readClass_ take
  // either function.
  size_t QuenarModel::positionIndex_(int pathway, int kind, int charge, int charge_class, int position_class)
  {
    return (((static_cast<size_t>(pathway) * NUMBER_OF_ION_KINDS + kind) * MAX_FRAGMENT_CHARGE + (charge - 1)) *
                NUMBER_OF_CHARGE_CLASSES + charge_class) * NUMBER_OF_POSITION_CLASSES + position_class;
  }

  size_t QuenarModel::basicityIndex_(int pathway, int kind, int charge, int charge_class, int basicity_class)
  {
    return (((static_cast<size_t>(pathway) * NUMBER_OF_ION_KINDS + kind) * MAX_FRAGMENT_CHARGE + (charge - 1)) *
                NUMBER_OF_CHARGE_CLASSES + charge_class) * NUMBER_OF_BASICITY_CLASSES + basicity_class;
  }

  // Returns 2 if the fragment holds an R, 1 if it holds a K or H but no R, and 0 otherwise. In
  // PEKTIDR the prefix PEK gives 1 and the suffix DR gives 2. fragment_length must not exceed the
  // peptide's length, or the unsigned subtraction wraps.
  int QuenarModel::basicityClass_(const String& residues, int kind, size_t fragment_length)
  {
    const size_t first = isPrefixKind(kind) ? 0 : residues.size() - fragment_length;
    int result = 0;
    for (size_t i = first; i < first + fragment_length; ++i)
    {
      if (residues[i] == 'R') return 2;
      if (residues[i] == 'K' || residues[i] == 'H') result = 1;
    }
    return result;
  }

  // Gives the very short and the nearly complete fragments classes of their own and divides the
  // rest by relative length. In a peptide of 10, lengths 1 and 2 give 0 and 1, 9 gives 2, 8 gives
  // 3, 3 gives 4, 4 gives 5, 5 and 6 give 6, and 7 gives 7. The length must be at least 1, or the
  // class is negative.
  int QuenarModel::positionClass_(size_t fragment_length, size_t peptide_length)
  {
    if (fragment_length <= 2) return static_cast<int>(fragment_length) - 1;
    if (fragment_length + 2 >= peptide_length) return fragment_length + 1 == peptide_length ? 2 : 3;
    const double share = static_cast<double>(fragment_length) / static_cast<double>(peptide_length);
    if (share < 1.0 / 3.0) return 4;
    if (share < 0.5) return 5;
    return share < 2.0 / 3.0 ? 6 : 7;
  }

  int QuenarModel::highestFragmentCharge_(unsigned int precursor_charge) const
  {
    // A fragment has at most the precursor's charge less one, but at least 1. The cap of 64 keeps
    // a huge unsigned charge from turning negative in the cast.
    const int below_precursor = std::max(1, static_cast<int>(std::min(precursor_charge, 64u)) - 1);
    return std::clamp(std::min(settings_.max_fragment_charge, below_precursor), 1, MAX_FRAGMENT_CHARGE);
  }

  // Estimates the share of protons not held by basic residues, where R binds a whole one and K and
  // H half of one. Charge 2 with one R and one K gives (2 - 1.5) / 2 = 0.25; more basic residues
  // than protons give 0.
  double QuenarModel::protonMobility(const AASequence& sequence, unsigned int charge)
  {
    if (charge == 0) return 0.0;
    double sequestered = 0.0;
    for (size_t i = 0; i < sequence.size(); ++i)
    {
      const char code = sequence[i].getOneLetterCode();
      if (code == 'R') sequestered += 1.0;
      else if (code == 'K' || code == 'H') sequestered += 0.5;
    }
    return std::clamp((charge - sequestered) / charge, 0.0, 1.0);
  }

  // Raises each pathway to its threshold and then normalises, so the shares sum to 1. A mobility
  // of 0.25 with the default thresholds gives 0.3 and 0.75, which become 0.286 and 0.714.
  std::array<double, QuenarModel::NUMBER_OF_PATHWAYS> QuenarModel::pathwayShares(double mobility) const
  {
    const double directed = std::max(mobility, settings_.charge_directed_threshold);
    const double remote = std::max(1.0 - mobility, settings_.charge_remote_threshold);
    const double total = directed + remote;
    if (total <= 0.0) return {0.5, 0.5};
    return {directed / total, remote / total};
  }

  double QuenarModel::priorBase_(int kind, int charge) const
  {
    // Each charge above 1 multiplies by the loss factor: a y ion has 2.0 at charge 1 and, with the
    // default 0.5, 1.0 at charge 2. A factor of 0 still leaves charge 1 unchanged, as pow(0, 0) is
    // 1.
    return kind_priors[kind] * std::pow(settings_.charge_loss_factor, charge - 1);
  }

  double QuenarModel::priorFactor_(int pathway, int offset, int residue) const
  {
    // Offset 0 is the residue C-terminal to the cleaved bond, -1 the one N-terminal to it.
    if (pathway == CHARGE_DIRECTED)
    {
      // Cleavage before proline is favoured and cleavage after it suppressed, until training data
      // outweighs these priors.
      if (offset == 0 && residue == 'P' - 'A') return 4.0;
      if (offset == -1 && residue == 'P' - 'A') return 0.25;
      return 1.0;
    }
    // Acidic residues help the bond after them to break without a mobile proton. The default
    // activation of 0.2 gives 1 / 0.8 = 1.25.
    if (offset == -1 && (residue == 'D' - 'A' || residue == 'E' - 'A'))
      return 1.0 / (1.0 - settings_.side_chain_activation);
    return 1.0;
  }

  // Averages the observed intensities with the prior, which counts as PRIOR_WEIGHT further
  // observations. An empty cell therefore returns the prior, and a well-filled one nearly its own
  // mean.
  double QuenarModel::baseEstimate_(int pathway, int kind, int charge_class, int charge) const
  {
    const double prior = priorBase_(kind, charge);
    // Charges that training does not cover use the prior alone, even if the table holds sums for
    // them.
    if (!isTrainedCharge_(charge)) return prior;
    const Sums& sums = base_[baseIndex_(pathway, kind, charge_class, charge)];
    return (sums.intensity + PRIOR_WEIGHT * prior) / (sums.weight + PRIOR_WEIGHT);
  }

  // Pools the charge classes, because the context table does not separate them: its cells have to
  // be compared with a mean over the same observations.
  double QuenarModel::kindMean_(int pathway, int kind, int charge) const
  {
    const double prior = priorBase_(kind, charge);
    if (!isTrainedCharge_(charge)) return prior;
    double intensity = 0.0, weight = 0.0;
    for (int charge_class = 0; charge_class < NUMBER_OF_CHARGE_CLASSES; ++charge_class)
    {
      const Sums& sums = base_[baseIndex_(pathway, kind, charge_class, charge)];
      intensity += sums.intensity;
      weight += sums.weight;
    }
    return (intensity + PRIOR_WEIGHT * prior) / (weight + PRIOR_WEIGHT);
  }

  // Returns how much a residue at this offset raises or lowers the cleavage, as the ratio of its
  // smoothed mean to the mean of the ion kind. A well-filled cell averaging 3 against a mean of 2
  // comes near 1.5; an empty cell returns the prior factor.
  double QuenarModel::factorEstimate_(int pathway, int kind, int charge, int offset, int residue, double mean) const
  {
    // Beyond the termini the fragment's position class speaks (positionEstimate_).
    if (residue == terminus_symbol) return 1.0;
    const double prior = priorFactor_(pathway, offset, residue);
    // A mean near 0, as a charge_loss_factor of 0 can produce, must not become a divisor.
    if (!isTrainedCharge_(charge) || mean <= 1e-12) return prior;
    const Sums& sums = context_[contextIndex_(pathway, kind, charge, offset, residue)];
    return (sums.intensity + PRIOR_WEIGHT * prior * mean) / (sums.weight + PRIOR_WEIGHT) / mean;
  }

  // Works like factorEstimate_ with a prior factor of 1, for the position and basicity tables.
  // mean has to be the base of the same charge class, as those tables are kept per charge class.
  double QuenarModel::classEstimate_(const std::vector<Sums>& table, size_t cell, int charge, double mean) const
  {
    if (!isTrainedCharge_(charge) || mean <= 1e-12) return 1.0;
    const Sums& sums = table[cell];
    return (sums.intensity + PRIOR_WEIGHT * mean) / (sums.weight + PRIOR_WEIGHT) / mean;
  }

  double QuenarModel::intensity_(const SiteContext& site, const FragmentIon& ion,
                                 const std::array<double, NUMBER_OF_PATHWAYS>& shares, int charge_class) const
  {
    // Turns the ion's position into the number of residues before the broken bond: y3 of a
    // 10-residue peptide breaks bond 7, the same as b7. Context offset 0 is then the first residue
    // after the bond.
    const long long n = static_cast<long long>(site.residues.size());
    const long long cleavage = isPrefixKind(ion.kind) ? static_cast<long long>(ion.position)
                                                      : n - static_cast<long long>(ion.position);
    double intensity = 0.0;
    for (int pathway = 0; pathway < NUMBER_OF_PATHWAYS; ++pathway)
    {
      if (shares[pathway] <= 0.0) continue;
      // Charge 1 names the one cell train fills for precursor losses, whatever the precursor's
      // charge; the two places must agree.
      if (isPrecursorKind(ion.kind))
      {
        // The precursor's losses depend on no cleavage site: one base intensity per charge class.
        intensity += shares[pathway] * baseEstimate_(pathway, ion.kind, charge_class, 1);
        continue;
      }
      const double mean = kindMean_(pathway, ion.kind, ion.charge);
      double factor = 1.0;
      // A depth of 4 covers offsets -4 to 3, four residues on each side of the bond.
      for (int offset = -settings_.model_depth; offset < settings_.model_depth; ++offset)
        factor *= factorEstimate_(pathway, ion.kind, ion.charge, offset, site.symbol(cleavage + offset), mean);
      // The fragment classes are kept per precursor charge class, so they scale that class's base.
      const double base = baseEstimate_(pathway, ion.kind, charge_class, ion.charge);
      const int place = positionClass_(ion.position, site.residues.size());
      const int basicity = basicityClass_(site.residues, ion.kind, ion.position);
      factor *= classEstimate_(position_, positionIndex_(pathway, ion.kind, ion.charge, charge_class, place), ion.charge, base);
      factor *= classEstimate_(basicity_, basicityIndex_(pathway, ion.kind, ion.charge, charge_class, basicity), ion.charge, base);
      // Applied to the finished product, so several mildly unfavourable residues together cannot
      // suppress an ion below the floor.
      factor = std::max(factor, settings_.min_enhancement_factor);
      intensity += shares[pathway] * base * factor;
    }
    return intensity;
  }

  // Lists the ions whose m/z lies within the limits: first the precursor losses, then for each
  // bond the kinds in enumeration order at each charge. A precursor_charge of 0 leaves the
  // precursor losses out, which also avoids dividing by it.
  std::vector<QuenarModel::FragmentIon> QuenarModel::fragments_(const AASequence& sequence, int highest_charge,
                                                                unsigned int precursor_charge) const
  {
    std::vector<FragmentIon> ions;
    const size_t n = sequence.size();
    const String residues = sequence.toUnmodifiedString();
    const double peptide_mass = sequence.getMonoWeight(Residue::Full, 0);
    for (int kind = PRECURSOR_H2O; kind < NUMBER_OF_ION_KINDS && precursor_charge > 0; ++kind)
    {
      FragmentIon ion;
      ion.kind = static_cast<IonKind>(kind);
      ion.position = n;
      ion.charge = static_cast<int>(precursor_charge);
      // A peptide of mass 1000 at charge 2 that lost water lies at (1000 - 18.011 + 2.015) / 2 =
      // 492.002.
      ion.mz = (peptide_mass - lossMass(kind) + precursor_charge * proton_mass) / precursor_charge;
      if (ion.mz >= settings_.lower_mz && ion.mz <= settings_.upper_mz) ions.push_back(ion);
    }
    for (size_t site = 1; site < n; ++site)
    {
      const AASequence prefix = sequence.getPrefix(site);
      const AASequence suffix = sequence.getSuffix(n - site);
      const double b_mass = prefix.getMonoWeight(Residue::BIon, 0);
      const double a_mass = prefix.getMonoWeight(Residue::AIon, 0);
      const double y_mass = suffix.getMonoWeight(Residue::YIon, 0);
      for (int kind = 0; kind < PRECURSOR_H2O; ++kind)
      {
        const bool prefix_kind = isPrefixKind(kind);
        // The loss has to come from residues the fragment holds: those after the bond for suffix
        // ions and those before it for prefix ions.
        if (!prefix_kind ? !lossPossible(kind, residues, site, n) : !lossPossible(kind, residues, 0, site)) continue;
        const double neutral = (kind == A_ION ? a_mass : prefix_kind ? b_mass : y_mass) - lossMass(kind);
        for (int charge = 1; charge <= highest_charge; ++charge)
        {
          FragmentIon ion;
          ion.kind = static_cast<IonKind>(kind);
          // Suffix ions count their position from the C-terminus, so b3 and y7 share a bond in a
          // peptide of 10.
          ion.position = prefix_kind ? site : n - site;
          ion.charge = charge;
          ion.mz = (neutral + charge * proton_mass) / charge;
          if (ion.mz >= settings_.lower_mz && ion.mz <= settings_.upper_mz) ions.push_back(ion);
        }
      }
    }
    return ions;
  }

  // Intensities are on the training scale, relative to a spectrum's mean over its ions, and are
  // not yet normalised to the strongest peak. Charge 0 or fewer than two residues give an empty
  // list.
  std::vector<std::pair<QuenarModel::FragmentIon, double>> QuenarModel::predictFragments(const AASequence& sequence,
                                                                                         unsigned int charge) const
  {
    std::vector<std::pair<FragmentIon, double>> predicted;
    if (charge == 0 || sequence.size() < 2) return predicted;
    const SiteContext site{sequence.toUnmodifiedString()};
    const auto shares = pathwayShares(protonMobility(sequence, charge));
    // Charges 1 and 2 have classes of their own, and 3 and above share the third. train must
    // classify alike, or prediction reads cells filled for other charges.
    const int charge_class = static_cast<int>(std::min(charge, 3u)) - 1;
    for (const FragmentIon& ion : fragments_(sequence, highestFragmentCharge_(charge), charge))
      predicted.emplace_back(ion, intensity_(site, ion, shares, charge_class));
    return predicted;
  }

  // Returns false without touching the tables if the peptide is too short, too long or uncharged,
  // or if no expected ion meets a peak.
  bool QuenarModel::train(const MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge)
  {
    if (charge == 0 || sequence.size() < 2 || sequence.size() > settings_.visible_model_depth) return false;
    const auto peaks = sortedPeaks(spectrum);
    const SiteContext site{sequence.toUnmodifiedString()};
    const long long n = static_cast<long long>(sequence.size());
    const auto shares = pathwayShares(protonMobility(sequence, charge));
    const int charge_class = static_cast<int>(std::min(charge, 3u)) - 1;
    // Ions above the training charge are left out altogether, so they neither fill tables nor
    // affect the scale.
    const int highest = std::min(highestFragmentCharge_(charge), settings_.max_fragment_charge_training);
    const auto ions = fragments_(sequence, highest, charge);
    // Intensities count relative to the spectrum's mean over its predicted ions: a scale that
    // does not depend on which cleavage happens to be the strongest.
    std::vector<double> matched;
    double total = 0.0;
    for (const FragmentIon& ion : ions)
    {
      // Ions without a peak are kept with intensity 0: their weight still counts below, which is
      // how the model learns that a cleavage is rare.
      matched.push_back(strongestNear(peaks, ion.mz, settings_.tolerance));
      total += matched.back();
    }
    if (total <= 0.0) return false;
    // Makes the mean over the ions 1. Matches of 6, 2, 0 and 0 have a total of 8 and a scale of
    // 0.5, and become 3, 1, 0 and 0.
    const double scale = static_cast<double>(ions.size()) / total;
    for (size_t i = 0; i < ions.size(); ++i)
    {
      const FragmentIon& ion = ions[i];
      const double observed = matched[i] * scale;
      const long long cleavage = isPrefixKind(ion.kind) ? static_cast<long long>(ion.position)
                                                        : n - static_cast<long long>(ion.position);
      // One spectrum cannot tell which pathway made an ion, so both receive the observation in
      // proportion to their shares. Weighting intensity and weight alike keeps their quotient a
      // mean intensity.
      for (int pathway = 0; pathway < NUMBER_OF_PATHWAYS; ++pathway)
      {
        const double weight = shares[pathway];
        if (isPrecursorKind(ion.kind))
        {
          // Precursor losses have no bond, so they fill a base cell and skip the three fragment
          // tables.
          Sums& base = base_[baseIndex_(pathway, ion.kind, charge_class, 1)];
          base.intensity += weight * observed;
          base.weight += weight;
          continue;
        }
        Sums& base = base_[baseIndex_(pathway, ion.kind, charge_class, ion.charge)];
        base.intensity += weight * observed;
        base.weight += weight;
        Sums& place = position_[positionIndex_(pathway, ion.kind, ion.charge, charge_class,
                                               positionClass_(ion.position, sequence.size()))];
        place.intensity += weight * observed;
        place.weight += weight;
        Sums& basicity = basicity_[basicityIndex_(pathway, ion.kind, ion.charge, charge_class,
                                                  basicityClass_(site.residues, ion.kind, ion.position))];
        basicity.intensity += weight * observed;
        basicity.weight += weight;
        // The same observation goes to one cell per offset. Cells beyond the current model_depth
        // get nothing, so raising the depth after training adds offsets that rest on priors.
        for (int offset = -settings_.model_depth; offset < settings_.model_depth; ++offset)
        {
          Sums& cell = context_[contextIndex_(pathway, ion.kind, ion.charge, offset, site.symbol(cleavage + offset))];
          cell.intensity += weight * observed;
          cell.weight += weight;
        }
      }
    }
    trained_spectra_ += 1.0;
    // Keeps the filtered peaks for evaluate, so memory use grows with each spectrum learned, and
    // copying a trained model copies them as well.
    TrainedSpectrum kept{sequence, charge, MSSpectrum<RichPeak1D>()};
    for (const auto& [mz, intensity] : peaks) kept.spectrum.push_back(RichPeak1D(mz, static_cast<float>(intensity)));
    evaluation_spectra_.push_back(std::move(kept));
    return true;
  }

  // Compares predictions with the spectra the model was trained on, so it measures the fit and not
  // how well unseen peptides are predicted. A model read from a file has no kept spectra and
  // reports 0 spectra.
  QuenarModel::Evaluation QuenarModel::evaluate() const
  {
    Evaluation result;
    std::vector<double> cosines;
    for (const TrainedSpectrum& trained : evaluation_spectra_)
    {
      MSSpectrum<RichPeak1D> predicted;
      getSpectrum(predicted, trained.sequence, trained.charge);
      cosines.push_back(cosine(predicted, trained.spectrum, settings_.tolerance));
    }
    result.spectra = cosines.size();
    if (!cosines.empty())
    {
      result.mean_cosine = std::accumulate(cosines.begin(), cosines.end(), 0.0) / cosines.size();
      // The sort serves the median; an even count takes the mean of the two middle values.
      std::sort(cosines.begin(), cosines.end());
      const size_t middle = cosines.size() / 2;
      result.median_cosine = cosines.size() % 2 ? cosines[middle] : (cosines[middle - 1] + cosines[middle]) / 2.0;
    }
    Log_info << "Quenar model evaluation: " << result.spectra << " training spectra, mean cosine " << result.mean_cosine
             << ", median cosine " << result.median_cosine << std::endl;
    return result;
  }

  // Replaces the content of spectrum and attaches each ion's type, position, charge, loss and
  // isotope to its peak, so readers need not parse the annotation.
  void QuenarModel::fillSpectrum_(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
                                  const std::vector<std::pair<FragmentIon, double>>& peaks) const
  {
    spectrum.clear(false);
    spectrum.setMSLevel(2);
    Precursor precursor;
    precursor.setMZ(sequence.getMZ(static_cast<int>(charge)));
    precursor.setCharge(static_cast<int>(charge));
    spectrum.setPrecursors({precursor});
    for (const auto& [ion, intensity] : peaks)
    {
      RichPeak1D peak(ion.mz, static_cast<float>(intensity));
      peak.setMetaValue(ION_TYPE, ion.ionType());
      peak.setMetaValue(ION_POSITION, static_cast<long long>(ion.position));
      peak.setMetaValue(ION_CHARGE, ion.charge);
      peak.setMetaValue(ION_LOSS, ion.loss());
      peak.setMetaValue(ION_ISOTOPE, ion.isotope);
      peak.setMetaValue(MSPFile::PEAK_ANNOTATION, ion.annotation());
      spectrum.push_back(peak);
    }
    // Peaks arrive grouped by ion and not by m/z. The stable sort keeps that order among peaks of
    // equal m/z.
    std::stable_sort(spectrum.begin(), spectrum.end(),
                     [](const RichPeak1D& a, const RichPeak1D& b) { return a.getMZ() < b.getMZ(); });
  }

  // Throws on charge 0 or an empty sequence, where predictFragments would return an empty list. A
  // single residue passes but has no bond to break, so its spectrum has no peaks.
  void QuenarModel::getSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    if (charge == 0 || sequence.empty())
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "a spectrum needs a sequence and a precursor charge of at least 1");
    const auto predicted = predictFragments(sequence, charge);
    double strongest = 0.0;
    for (const auto& entry : predicted) strongest = std::max(strongest, entry.second);
    std::vector<std::pair<FragmentIon, double>> peaks;
    for (const auto& [ion, intensity] : predicted)
    {
      // Scales to the strongest ion and then applies the floor of the ion kind. With a strongest
      // ion of 4, a y ion of 0.4 becomes 0.1 and is raised to the default floor of 0.2.
      const double relative = std::max(strongest > 0.0 ? intensity / strongest : 0.0, settings_.min_intensity[ion.kind]);
      if (relative <= 0.0) continue;
      // Expected number of heavy isotopes, with m/z times charge as the approximate mass: m/z 900
      // at charge 2 gives 1800 / 1800 = 1.
      const double lambda = ion.mz * ion.charge * heavy_isotopes_per_dalton;
      double share = 1.0;
      for (int isotope = 0; isotope < settings_.max_isotope; ++isotope)
      {
        // Builds the Poisson ratio to the monoisotopic peak step by step. For a lambda of 1 the
        // shares are 1, 1 and 0.5, so an isotope peak can match or exceed the monoisotopic one in
        // heavy fragments.
        if (isotope > 0) share *= lambda / isotope;
        FragmentIon peak = ion;
        peak.isotope = isotope;
        peak.mz = ion.mz + isotope * isotope_spacing / ion.charge;
        // Isotope m/z values rise, so all later ones would lie above the limit too.
        if (peak.mz > settings_.upper_mz) break;
        peaks.emplace_back(peak, relative * share);
      }
    }
    fillSpectrum_(spectrum, sequence, charge, peaks);
  }

  // Gives b and y ions the same intensity of 1 and ignores the tables, as a baseline for what the
  // learned intensities add.
  void QuenarModel::getUniformSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    if (charge == 0 || sequence.empty())
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "a spectrum needs a sequence and a precursor charge of at least 1");
    std::vector<std::pair<FragmentIon, double>> peaks;
    // The precursor charge of 0 leaves out the precursor losses.
    for (const FragmentIon& ion : fragments_(sequence, highestFragmentCharge_(charge), 0))
      if (ion.kind == B_ION || ion.kind == Y_ION) peaks.emplace_back(ion, 1.0);
    fillSpectrum_(spectrum, sequence, charge, peaks);
  }

  // Pairs peaks within the tolerance one to one, the largest products first, and normalises by all
  // usable peaks, so unmatched ones lower the result. A peak of 3 against peaks of 2 and 1 in
  // range gives 6 / sqrt(9 * 5) = 0.894. A spectrum without usable peaks gives 0.
  double QuenarModel::cosine(const MSSpectrum<RichPeak1D>& first, const MSSpectrum<RichPeak1D>& second, double tolerance)
  {
    const auto a = sortedPeaks(first);
    const auto b = sortedPeaks(second);
    double norm_a = 0.0, norm_b = 0.0;
    for (const auto& peak : a) norm_a += peak.second * peak.second;
    for (const auto& peak : b) norm_b += peak.second * peak.second;
    if (norm_a <= 0.0 || norm_b <= 0.0) return 0.0;

    struct Pair
    {
      double product;
      size_t i, j;
    };
    std::vector<Pair> pairs;
    // Moves forward alone: the peaks of a are sorted, so a peak of b too low for one of them is
    // too low for those after it.
    size_t start = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
      while (start < b.size() && b[start].first < a[i].first - tolerance) ++start;
      for (size_t j = start; j < b.size() && b[j].first <= a[i].first + tolerance; ++j)
        pairs.push_back({a[i].second * b[j].second, i, j});
    }
    // The indices break ties, so equal products are paired in the same order on every run.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      return x.product != y.product ? x.product > y.product : (x.i != y.i ? x.i < y.i : x.j < y.j);
    });
    std::vector<bool> used_a(a.size()), used_b(b.size());
    double dot = 0.0;
    for (const Pair& pair : pairs)
    {
      // Each peak may be used once; otherwise one strong peak could explain several neighbours and
      // inflate the score.
      if (used_a[pair.i] || used_b[pair.j]) continue;
      used_a[pair.i] = used_b[pair.j] = true;
      dot += pair.product;
    }
    // Rounding can lift a perfect match slightly above 1.
    return std::min(1.0, dot / std::sqrt(norm_a * norm_b));
  }

  // The spectra kept for evaluate are not compared, since the model file does not hold them and a
  // reloaded model could not equal the written one.
  bool QuenarModel::operator==(const QuenarModel& other) const
  {
    return param_ == other.param_ && base_ == other.base_ && context_ == other.context_ &&
           position_ == other.position_ && basicity_ == other.basicity_ &&
           trained_spectra_ == other.trained_spectra_;
  }

  // --- model file -------------------------------------------------------------------------

  void QuenarModel::write(std::ostream& os) const
  {
    // The reader compares the whole first line with this text, so it has to come first and alone.
    os << FILE_HEADER << '\n';
    for (const Param::ParamEntry& entry : param_)
    {
      os << "parameter " << entry.name << ' ';
      const DataValue& value = entry.value;
      switch (value.valueType())
      {
        case DataValue::INT_VALUE: os << "int " << value.toInt() << '\n'; break;
        case DataValue::DOUBLE_VALUE: os << "double " << number(value.toDouble()) << '\n'; break;
        case DataValue::STRING_LIST:
        {
          const StringList items = value.toStringList();
          // The number of items comes first and each item gets its own line, so items may contain
          // blanks and an empty list is distinct from a missing value.
          os << "stringlist " << items.size() << '\n';
          for (const String& item : items) os << "item " << escapeText(item) << '\n';
          break;
        }
        default: os << "string " << escapeText(value.toString()) << '\n'; break;
      }
    }
    os << "trained_spectra " << number(trained_spectra_) << '\n';
    for (int pathway = 0; pathway < NUMBER_OF_PATHWAYS; ++pathway)
      for (int kind = 0; kind < NUMBER_OF_ION_KINDS; ++kind)
        for (int charge_class = 0; charge_class < NUMBER_OF_CHARGE_CLASSES; ++charge_class)
          for (int charge = 1; charge <= MAX_FRAGMENT_CHARGE; ++charge)
          {
            const Sums& sums = base_[baseIndex_(pathway, kind, charge_class, charge)];
            // Cells without observations are left out. The reader starts from empty tables, so
            // they come back as zero sums, and it refuses lines without a positive weight.
            if (sums.weight <= 0.0) continue;
            // The charge class is written counting from 1 and readBase_ subtracts the 1 again.
            os << "base " << pathway_names[pathway] << ' ' << kind_names[kind] << ' ' << charge_class + 1 << ' '
               << charge << ' ' << number(sums.intensity) << ' ' << number(sums.weight) << '\n';
          }
    // Goes over the full range of offsets and not just the current model_depth, so sums learned
    // with a greater depth are kept.
    for (int pathway = 0; pathway < NUMBER_OF_PATHWAYS; ++pathway)
      for (int kind = 0; kind < NUMBER_OF_ION_KINDS; ++kind)
        for (int charge = 1; charge <= MAX_FRAGMENT_CHARGE; ++charge)
          for (int offset = -MAX_MODEL_DEPTH; offset < MAX_MODEL_DEPTH; ++offset)
            for (int residue = 0; residue < NUMBER_OF_RESIDUE_SYMBOLS; ++residue)
            {
              const Sums& sums = context_[contextIndex_(pathway, kind, charge, offset, residue)];
              if (sums.weight <= 0.0) continue;
              os << "context " << pathway_names[pathway] << ' ' << kind_names[kind] << ' ' << charge << ' ' << offset
                 << ' ' << (residue == terminus_symbol ? '-' : static_cast<char>('A' + residue)) << ' '
                 << number(sums.intensity) << ' ' << number(sums.weight) << '\n';
            }
    // The position and basicity lines share these loops and come out interleaved. The reader does
    // not mind, as each line names its table and cell.
    for (int pathway = 0; pathway < NUMBER_OF_PATHWAYS; ++pathway)
      for (int kind = 0; kind < NUMBER_OF_ION_KINDS; ++kind)
        for (int charge_class = 0; charge_class < NUMBER_OF_CHARGE_CLASSES; ++charge_class)
          for (int charge = 1; charge <= MAX_FRAGMENT_CHARGE; ++charge)
          {
            for (int place = 0; place < NUMBER_OF_POSITION_CLASSES; ++place)
            {
              const Sums& sums = position_[positionIndex_(pathway, kind, charge, charge_class, place)];
              if (sums.weight <= 0.0) continue;
              os << "position " << pathway_names[pathway] << ' ' << kind_names[kind] << ' ' << charge_class + 1 << ' '
                 << charge << ' ' << place << ' ' << number(sums.intensity) << ' ' << number(sums.weight) << '\n';
            }
            for (int basicity = 0; basicity < NUMBER_OF_BASICITY_CLASSES; ++basicity)
            {
              const Sums& sums = basicity_[basicityIndex_(pathway, kind, charge, charge_class, basicity)];
              if (sums.weight <= 0.0) continue;
              os << "basicity " << pathway_names[pathway] << ' ' << kind_names[kind] << ' ' << charge_class + 1 << ' '
                 << charge << ' ' << basicity << ' ' << number(sums.intensity) << ' ' << number(sums.weight) << '\n';
            }
          }
    // Marks the file as complete: a file cut off at a line break would otherwise read as a valid
    // but smaller model.
    os << "end\n";
  }

  void QuenarModel::writeToFile(const String& filename) const
  {
    AtomicOutputFile file(filename);
    write(file.stream());
    // Comes after the whole model is written, so an exception from write leaves the function
    // before the commit.
    file.commit();
  }

  /// Reads the model file grammar line by line; every error names the source and the line.
  class QuenarModel::FileReader
  {
  public:
    // Keeps a reference to the stream, which must outlive the reader. The source name serves the
    // error messages.
    FileReader(std::istream& is, const String& source) : is_(is), source_(source) {}

    // Fills a fresh model line by line until the end line. Table sums go straight into its cells,
    // while parameters are collected and set together at the end.
    QuenarModel read()
    {
      if (!nextLine_() || line_ != FILE_HEADER)
      {
        if (String(line_).hasPrefix("QuenarModel ")) fail_("unsupported model file version (this reader knows '" + String(FILE_HEADER) + "')");
        fail_("not a Quenar model file (the first line must be '" + String(FILE_HEADER) + "')");
      }
      QuenarModel model;
      Param parameters;
      bool counted = false;
      // One flag per table cell, since a repeated line would otherwise overwrite the earlier sums
      // unnoticed.
      std::vector<bool> seen_base(BASE_CELLS), seen_context(CONTEXT_CELLS), seen_position(POSITION_CELLS),
          seen_basicity(BASICITY_CELLS);
      while (true)
      {
        if (!nextLine_()) fail_("the file ends before its 'end' line");
        const String keyword = field_(0);
        if (keyword == "end")
        {
          if (fields_.size() != 1) fail_("'end' takes nothing after it");
          break;
        }
        if (keyword == "parameter") readParameter_(model, parameters);
        else if (keyword == "trained_spectra")
        {
          if (counted || fields_.size() != 2) fail_("one 'trained_spectra' line with one number is expected");
          model.trained_spectra_ = nonNegative_(field_(1));
          counted = true;
        }
        else if (keyword == "base") readBase_(model, seen_base);
        else if (keyword == "context") readContext_(model, seen_context);
        else if (keyword == "position")
          readClass_(model.position_, seen_position, NUMBER_OF_POSITION_CLASSES, &QuenarModel::positionIndex_, "position");
        else if (keyword == "basicity")
          readClass_(model.basicity_, seen_basicity, NUMBER_OF_BASICITY_CLASSES, &QuenarModel::basicityIndex_, "basicity");
        else fail_("unknown keyword '" + keyword + "'");
      }
      // Even an empty line counts as text here, because nextLine_ returns false just when no
      // character is left.
      if (nextLine_()) fail_("text after the 'end' line");
      try
      {
        // Set after all lines are read, so the model judges the complete set of values. A refused
        // value is reported as a parse error like the others, naming the last line read.
        model.setParameters(parameters);
      }
      catch (const Exception::InvalidParameter& e)
      {
        fail_(String("invalid parameter value: ") + e.what());
      }
      return model;
    }

  private:
    // Quotes at most 200 characters of the line. As it does not return, functions such as
    // nameIndex_ can end in it without a return value.
    [[noreturn]] void fail_(const String& what) const
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, line_.substr(0, 200),
                                  "'" + source_ + "', line " + String(static_cast<unsigned long>(number_)) + ": " + what);
    }

    // Loads the next line into line_ and fields_ and returns false at the end of the input. A last
    // line without a line break still counts.
    bool nextLine_()
    {
      line_.clear();
      fields_.clear();
      char c;
      bool any = false;
      while (is_.get(c))
      {
        any = true;
        if (c == '\n') break;
        // Checked before each character is added, so an overlong line stops the reading early
        // instead of filling memory.
        if (line_.size() >= longest_line) fail_("a line longer than 1 MiB");
        line_ += c;
      }
      // The loop ends alike on a read error and at the end of the input; this tells them apart, so
      // that an error does not pass for a short file.
      if (is_.bad()) fail_("the file cannot be read");
      if (!any) return false;
      ++number_;
      // Accepts files with Windows line ends. No stored text is harmed, because escapeText writes
      // a carriage return as an escape.
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      String(line_).split(' ', fields_);
      return true;
    }

    // Returns an empty text for a missing field, so callers check the number of fields or the text
    // itself.
    String field_(size_t index) const { return index < fields_.size() ? fields_[index] : String(); }

    /// The text after the first `count` blank-separated fields.
    String rest_(size_t count) const
    {
      // Cuts the text from the raw line because values may contain blanks: after three fields of
      // "parameter name string two words" it returns "two words".
      size_t position = 0;
      for (size_t i = 0; i < count; ++i)
      {
        position = line_.find(' ', position);
        if (position == std::string::npos) fail_("a value is missing");
        ++position;
      }
      return line_.substr(position);
    }

    // Undoes escapeText from left to right, so a double backslash followed by n gives a backslash
    // and an n, not a line break.
    String unescape_(const String& text) const
    {
      String plain;
      for (size_t i = 0; i < text.size(); ++i)
      {
        if (text[i] != '\\')
        {
          plain += text[i];
          continue;
        }
        // Moves on to the escaped character; without the test a trailing backslash would read past
        // the end of the text.
        if (++i == text.size()) fail_("a text ends in a lone backslash");
        if (text[i] == '\\') plain += '\\';
        else if (text[i] == 'n') plain += '\n';
        else if (text[i] == 'r') plain += '\r';
        else fail_("unknown escape in a text");
      }
      return plain;
    }

    double finite_(const String& text) const
    {
      double value = 0.0;
      try
      {
        value = text.toDouble();
      }
      catch (const Exception::BaseException&)
      {
        fail_("'" + text.substr(0, 40) + "' is not a number");
      }
      // An infinity or NaN in one cell would spread to each prediction that uses it.
      if (!std::isfinite(value)) fail_("a number must be finite");
      return value;
    }

    double nonNegative_(const String& text) const
    {
      const double value = finite_(text);
      if (value < 0.0) fail_("a sum or count must not be negative");
      return value;
    }

    // Both limits are inclusive. The table readers depend on this range check, since the index
    // functions accept any value and the casts to int would cut large ones.
    long long integer_(const String& text, long long lowest, long long highest) const
    {
      long long value = 0;
      try
      {
        value = text.toInt64();
      }
      catch (const Exception::BaseException&)
      {
        fail_("'" + text.substr(0, 40) + "' is not an integer");
      }
      if (value < lowest || value > highest) fail_("'" + text + "' is out of range");
      return value;
    }

    // The position found serves as the pathway or ion kind, which is why the name arrays must
    // follow the order of the enumerations.
    template <size_t N>
    int nameIndex_(const std::array<const char*, N>& names, const String& text, const char* what) const
    {
      for (size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<int>(i);
      fail_("unknown " + String(what) + " '" + text + "'");
    }

    void readParameter_(const QuenarModel& model, Param& parameters)
    {
      // Taken as copies, because reading the items of a list below replaces line_ and fields_.
      const String name = field_(1), type = field_(2);
      if (name.empty() || type.empty()) fail_("a parameter line needs a name, a type and a value");
      // The model being built still has its defaults and serves here as the list of known names.
      if (!model.getDefaults().exists(name)) fail_("unknown parameter '" + name + "'");
      if (parameters.exists(name)) fail_("parameter '" + name + "' given twice");
      if (type == "int")
      {
        if (fields_.size() != 4) fail_("an int parameter takes one value");
        // Accepts any 64-bit integer here; the parameter's own limits are applied when read sets
        // all parameters.
        parameters.setValue(name, integer_(field_(3), std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()));
      }
      else if (type == "double")
      {
        if (fields_.size() != 4) fail_("a double parameter takes one value");
        parameters.setValue(name, finite_(field_(3)));
      }
      else if (type == "string") parameters.setValue(name, unescape_(rest_(3)));
      else if (type == "stringlist")
      {
        if (fields_.size() != 4) fail_("a stringlist parameter takes its number of items");
        const long long count = integer_(field_(3), 0, static_cast<long long>(most_list_items));
        StringList items;
        // Consumes the item lines itself, so the main loop does not meet the keyword item and
        // would refuse one outside a list.
        for (long long i = 0; i < count; ++i)
        {
          if (!nextLine_() || field_(0) != "item") fail_("an 'item' line of parameter '" + name + "' is missing");
          items.push_back(unescape_(rest_(1)));
        }
        parameters.setValue(name, items);
      }
      else fail_("unknown parameter type '" + type + "'");
    }

    // The intensity may be 0, for ions that were expected but not seen. The weight must be
    // positive, matching write, which leaves out cells without one.
    void readSums_(Sums& sums, size_t first_field)
    {
      sums.intensity = nonNegative_(field_(first_field));
      sums.weight = nonNegative_(field_(first_field + 1));
      if (sums.weight <= 0.0) fail_("a table line needs a positive weight");
    }

    void readBase_(QuenarModel& model, std::vector<bool>& seen)
    {
      if (fields_.size() != 7) fail_("a base line has pathway, ion, charge class, charge, intensity and weight");
      const int pathway = nameIndex_(pathway_names, field_(1), "pathway");
      const int kind = nameIndex_(kind_names, field_(2), "ion type");
      const int charge_class = static_cast<int>(integer_(field_(3), 1, NUMBER_OF_CHARGE_CLASSES)) - 1;
      const int charge = static_cast<int>(integer_(field_(4), 1, MAX_FRAGMENT_CHARGE));
      const size_t cell = baseIndex_(pathway, kind, charge_class, charge);
      // Tested after the ranges, which make cell a valid index into seen and the table.
      if (seen[cell]) fail_("the same base cell given twice");
      seen[cell] = true;
      readSums_(model.base_[cell], 5);
    }

    void readContext_(QuenarModel& model, std::vector<bool>& seen)
    {
      if (fields_.size() != 8) fail_("a context line has pathway, ion, charge, offset, residue, intensity and weight");
      const int pathway = nameIndex_(pathway_names, field_(1), "pathway");
      const int kind = nameIndex_(kind_names, field_(2), "ion type");
      const int charge = static_cast<int>(integer_(field_(3), 1, MAX_FRAGMENT_CHARGE));
      // Allows the full depth of the table, whatever model_depth the file sets, just as write
      // produces it.
      const int offset = static_cast<int>(integer_(field_(4), -MAX_MODEL_DEPTH, MAX_MODEL_DEPTH - 1));
      const String residue = field_(5);
      if (residue.size() != 1 || (residue[0] != '-' && (residue[0] < 'A' || residue[0] > 'Z')))
        fail_("a residue is a capital letter or '-'");
      // Must give the same index as residueSymbol, or sums would return under another residue.
      const int symbol = residue[0] == '-' ? terminus_symbol : residue[0] - 'A';
      const size_t cell = contextIndex_(pathway, kind, charge, offset, symbol);
      if (seen[cell]) fail_("the same context cell given twice");
      seen[cell] = true;
      readSums_(model.context_[cell], 6);
    }

    // Serves both the position and the basicity table, which differ in the number of classes and
    // the index function passed in.
    void readClass_(std::vector<Sums>& table, std::vector<bool>& seen, int classes,
                    size_t (*index)(int, int, int, int, int), const char* what)
    {
      if (fields_.size() != 8)
        fail_(String("a ") + what + " line has pathway, ion, charge class, charge, class, intensity and weight");
      const int pathway = nameIndex_(pathway_names, field_(1), "pathway");
      const int kind = nameIndex_(kind_names, field_(2), "ion type");
      const int charge_class = static_cast<int>(integer_(field_(3), 1, NUMBER_OF_CHARGE_CLASSES)) - 1;
      const int charge = static_cast<int>(integer_(field_(4), 1, MAX_FRAGMENT_CHARGE));
      const int fragment_class = static_cast<int>(integer_(field_(5), 0, classes - 1));
      // The line gives the charge class before the charge, while the index functions take the
      // charge first.
      const size_t cell = index(pathway, kind, charge, charge_class, fragment_class);
      if (seen[cell]) fail_(String("the same ") + what + " cell given twice");
      seen[cell] = true;
      readSums_(table[cell], 6);
    }

    std::istream& is_;
    String source_;
    // The current line without its line end; rest_ and the error messages use it.
    std::string line_;
    std::vector<String> fields_;
    // Number of the last line read, counted from 1, for the error messages.
    size_t number_ = 0;
  };

  // The reader returns a complete model before the assignment, so an error in the file leaves this
  // model as it was. On success everything is replaced, including the spectra kept for evaluate.
  void QuenarModel::read(std::istream& is, const String& source_name)
  {
    *this = FileReader(is, source_name).read();
  }

  void QuenarModel::readFromFile(const String& filename)
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    // Binary mode passes line ends through unchanged on all platforms; nextLine_ removes a
    // carriage return itself.
    std::ifstream in(filename, std::ios::binary);
    if (!File::readable(filename) || !in)
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    read(in, filename);
  }
}
