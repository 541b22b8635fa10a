/*
 * Scores the candidate peptides of one fragment spectrum in two passes. getIdentification turns
 * the spectrum into a binned, background-corrected profile, ranks the candidates whose mass fits
 * the precursor with the cheap preScore, and has the fragmentation model rescore the best of them.
 * Both scores read the profile at positions computed by the same bin function, so a profile is
 * valid just for the bin width it was built with. updateMembers_ caches the settings, and a model
 * has to be set before a search.
 */
#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>

#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    constexpr double BIN_SPACING = 1.0005079; // peptide fragments of one nominal mass apart
    // Shifts the bin borders, so that bin k holds m/z values from k - 0.4 up to k + 0.6 bin
    // widths.
    constexpr double BIN_OFFSET = 0.4;
    // Counts bins on each side of a bin. It sets both the background region and the number of bins
    // kept beyond the last peak.
    constexpr long XCORR_WINDOW = 75;
    constexpr int NORMALISATION_WINDOWS = 10;
    constexpr double WINDOW_MAXIMUM = 50.0;
    // Scales both scores alike, so it changes their size but not the order of candidates.
    constexpr double SCORE_SCALE = 0.005;

    /// Candidates of one spectrum with their scores, in the order of the candidate map.
    struct Scored
    {
      AASequence sequence;
      unsigned int charge;
      double score;
    };

    // The sort is stable: equal pre-scores keep the order of the candidate map, and equal model
    // scores keep the pre-score order, which makes the ranking reproducible.
    void sortBestFirst(std::vector<Scored>& scored)
    {
      std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    }
  }

  FragPredictorSearch::FragPredictorSearch() : DefaultParamHandler("FragPredictorSearch")
  {
    defaults_.setValue("precursor_mass_tolerance", 2.0,
                       "largest difference in Da between a candidate's neutral mass and the precursor's");
    defaults_.setMinFloat("precursor_mass_tolerance", 0.0);
    defaults_.setValue("peak_mass_tolerance", 1.0, "fragment m/z tolerance: the width of the spectrum's bins");
    defaults_.setMinFloat("peak_mass_tolerance", 1e-4);
    defaults_.setValue("max_candidates", 200, "number of pre-scored candidates that the model scores precisely");
    defaults_.setMinInt("max_candidates", 1);
    defaults_.setValue("use_evalue_scoring", 1, "1: the hits of a spectrum get E-values among themselves; 0: the engine's scores");
    defaults_.setMinInt("use_evalue_scoring", 0);
    defaults_.setMaxInt("use_evalue_scoring", 1);
    defaults_.setValue("fixed_modifications", "", "comma-separated fixed modifications, e.g. '57.021464@C' or 'Carbamidomethyl (C)'");
    defaultsToParam_();
  }

  void FragPredictorSearch::updateMembers_()
  {
    precursor_tolerance_ = param_.getValue("precursor_mass_tolerance");
    peak_tolerance_ = param_.getValue("peak_mass_tolerance");
    bin_width_ = peak_tolerance_ * BIN_SPACING;
    max_candidates_ = static_cast<unsigned int>(int(param_.getValue("max_candidates")));
    use_evalue_scoring_ = int(param_.getValue("use_evalue_scoring")) != 0;
    // Cleared first, because the loop below appends and a second call would otherwise apply the
    // modifications twice.
    fixed_modifications_.clear();
    std::vector<String> texts;
    String(param_.getValue("fixed_modifications")).split(',', texts);
    for (String text : texts)
    {
      text.trim();
      // Stray commas leave empty pieces, which name no modification.
      if (text.empty()) continue;
      for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(text))
      {
        fixed_modifications_.push_back(modification);
      }
    }
  }

  // Peaks and predicted fragments must both pass through here to meet in the same bin. With a
  // width of 1.0005079, m/z 500.3 gives floor(500.046 + 0.4) = 500 and m/z 501.0 gives
  // floor(500.746 + 0.4) = 501.
  long FragPredictorSearch::bin(double mz) const
  {
    return static_cast<long>(std::floor(mz / bin_width_ + BIN_OFFSET));
  }

  // Fixed modifications are added on top of those written in the text, so the precursor check and
  // the fragment masses both include them.
  AASequence FragPredictorSearch::modifiedSequence(const String& text) const
  {
    AASequence sequence = AASequence::fromString(text);
    for (const ResidueModification* modification : fixed_modifications_) sequence.applyFixedModification(*modification);
    return sequence;
  }

  // Takes square roots, scales each region to the same maximum and subtracts the local mean, so a
  // value is positive where a peak stands out and negative in its surroundings. The result is
  // empty if no peak has a positive m/z or the highest one is infinite.
  std::vector<double> FragPredictorSearch::profile(const MSSpectrum<RichPeak1D>& spectrum) const
  {
    double highest_mz = 0.0;
    for (const RichPeak1D& peak : spectrum) highest_mz = std::max(highest_mz, peak.getMZ());
    if (!(highest_mz > 0.0) || !std::isfinite(highest_mz)) return {};
    // The extra 75 bins let fragments just above the last peak still meet the negative background
    // instead of falling off the profile.
    const long bins = bin(highest_mz) + 1 + XCORR_WINDOW;
    std::vector<double> binned(static_cast<size_t>(bins), 0.0);
    for (const RichPeak1D& peak : spectrum)
    {
      const long b = bin(peak.getMZ());
      if (b < 0 || !(peak.getIntensity() > 0.0)) continue;
      // The strongest peak of a bin counts, not the sum, and the square root damps dominant peaks.
      binned[size_t(b)] = std::max(binned[size_t(b)], std::sqrt(double(peak.getIntensity())));
    }

    const long last_peak = bin(highest_mz);
    // Gives at most ten windows: a last bin of 1200 makes them 121 wide, starting at 0, 121 and so
    // on up to 1089. The + 1 keeps the width above 0, without which the loop would not advance.
    const long window = last_peak / NORMALISATION_WINDOWS + 1;
    for (long begin = 0; begin <= last_peak; begin += window)
    {
      const long end = std::min(begin + window, bins);
      const double maximum = *std::max_element(binned.begin() + begin, binned.begin() + end);
      if (maximum <= 0.0) continue;
      for (long b = begin; b < end; ++b) binned[size_t(b)] *= WINDOW_MAXIMUM / maximum;
    }

    // Each bin less the mean of its neighbourhood: a running sum over 2 * 75 + 1 bins.
    std::vector<double> prefix(binned.size() + 1, 0.0);
    // prefix[i] is the sum of the bins before i, so the sum of any range is one subtraction.
    std::partial_sum(binned.begin(), binned.end(), prefix.begin() + 1);
    std::vector<double> correlated(binned.size(), 0.0);
    for (long b = 0; b < bins; ++b)
    {
      const long low = std::max(0L, b - XCORR_WINDOW);
      const long high = std::min(bins, b + XCORR_WINDOW + 1);
      const double neighbours = prefix[size_t(high)] - prefix[size_t(low)] - binned[size_t(b)];
      // The divisor stays 150 near the ends too, where fewer neighbours exist. A lone peak of 50
      // keeps its 50 and puts -0.33 into each bin within 75 of it.
      correlated[size_t(b)] = binned[size_t(b)] - neighbours / double(2 * XCORR_WINDOW);
    }
    if (bin_width_ < 0.5) return correlated;
    // Half of both neighbours is added for wide bins, so a fragment one bin off still scores.
    // Reading from correlated keeps the additions from cascading: next to a lone 50 a bin gets
    // -0.33 + 0.5 * (50 - 0.33) = 24.5.
    std::vector<double> flanked = correlated;
    for (size_t b = 0; b < correlated.size(); ++b)
    {
      const double left = b > 0 ? correlated[b - 1] : 0.0;
      const double right = b + 1 < correlated.size() ? correlated[b + 1] : 0.0;
      flanked[b] += 0.5 * (left + right);
    }
    return flanked;
  }

  double FragPredictorSearch::preScore(const std::vector<double>& profile, const AASequence& sequence,
                                       unsigned int charge) const
  {
    // Precursor charge 3 gives fragment charges 1 and 2; charges 1 and 2 give charge 1.
    const int highest_charge = std::max(1, int(charge) - 1);
    std::vector<double> residues;
    for (size_t i = 0; i < sequence.size(); ++i) residues.push_back(sequence[i].getMonoWeight(Residue::Internal));
    double n_term = 0.0, c_term = 0.0;
    if (sequence.hasNTerminalModification()) n_term = sequence.getNTerminalModification()->getDiffMonoMass();
    if (sequence.hasCTerminalModification()) c_term = sequence.getCTerminalModification()->getDiffMonoMass();
    const double water = EmpiricalFormula("H2O").getMonoWeight();

    std::vector<long> bins;
    double b_neutral = n_term;
    double y_neutral = water + c_term;
    // At each cut b covers the first cut residues and y the last cut ones, so the two are not
    // halves of the same break. Fewer than two residues yield no bins and a score of 0.
    for (size_t cut = 1; cut < residues.size(); ++cut)
    {
      b_neutral += residues[cut - 1];
      y_neutral += residues[residues.size() - cut];
      for (int z = 1; z <= highest_charge; ++z)
      {
        bins.push_back(bin((b_neutral + z * EmpiricalFormula::PROTON_MASS) / z));
        bins.push_back(bin((y_neutral + z * EmpiricalFormula::PROTON_MASS) / z));
      }
    }
    std::sort(bins.begin(), bins.end());
    // Fragments that share a bin count once, or one peak would be credited several times.
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
    double sum = 0.0;
    for (long b : bins)
    {
      if (b >= 0 && size_t(b) < profile.size()) sum += profile[size_t(b)];
    }
    return SCORE_SCALE * sum;
  }

  double FragPredictorSearch::modelScore(const std::vector<double>& profile, const AASequence& sequence,
                                         unsigned int charge) const
  {
    std::map<long, double> weights; // the strongest predicted peak of each bin
    for (const auto& [ion, intensity] : model_->predictFragments(sequence, charge))
    {
      if (!(intensity > 0.0) || !std::isfinite(intensity)) continue;
      double& weight = weights[bin(ion.mz)];
      weight = std::max(weight, intensity);
    }
    if (weights.empty()) return 0.0;
    // Weights 3 and 1 on profile values 40 and 20 give 140 * 2 / 4 = 70, where equal weights would
    // give 60. The total is positive here, since weights of 0 or less were skipped.
    double total = 0.0, sum = 0.0;
    for (const auto& [b, weight] : weights)
    {
      total += weight;
      if (b >= 0 && size_t(b) < profile.size()) sum += weight * profile[size_t(b)];
    }
    // Scaled to the number of predicted bins: equal intensities would give the pre-score's sum.
    return SCORE_SCALE * sum * double(weights.size()) / total;
  }

  bool FragPredictorSearch::passesPrecursor_(const AASequence& sequence, double precursor_mz, unsigned int charge) const
  {
    // An m/z of 500.5 at charge 2 means a neutral mass of about 998.99. Either the monoisotopic or
    // the average mass may fit.
    const double neutral = (precursor_mz - EmpiricalFormula::PROTON_MASS) * charge;
    return std::fabs(sequence.getMonoWeight() - neutral) <= precursor_tolerance_ ||
           std::fabs(sequence.getAverageWeight() - neutral) <= precursor_tolerance_;
  }

  void FragPredictorSearch::getIdentification(const std::map<String, unsigned int>& candidates,
                                              PeptideIdentification& identification,
                                              const MSSpectrum<RichPeak1D>& spectrum) const
  {
    if (model_ == nullptr)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "the search has no fragmentation model");
    }
    // Cleared before the early returns, so a spectrum without a precursor or usable peaks ends
    // with no hits rather than old ones.
    identification.setHits({});
    identification.setScoreType(SCORE_TYPE);
    identification.setHigherScoreBetter(true);
    if (spectrum.getPrecursors().empty()) return;
    const std::vector<double> observed = profile(spectrum);
    if (observed.empty()) return;

    const double precursor_mz = spectrum.getPrecursors().front().getMZ();
    std::vector<Scored> scored;
    for (const auto& [text, charge] : candidates)
    {
      if (charge == 0) continue;
      AASequence sequence = modifiedSequence(text);
      if (sequence.empty() || !passesPrecursor_(sequence, precursor_mz, charge)) continue;
      // Computed before the sequence is moved into the list.
      const double score = preScore(observed, sequence, charge);
      scored.push_back(Scored{std::move(sequence), charge, score});
    }
    sortBestFirst(scored);
    if (scored.size() > max_candidates_) scored.resize(max_candidates_);
    // Overwrites the pre-scores, which merely decide who gets this far; the two kinds of score are
    // not mixed in one ranking.
    for (Scored& candidate : scored) candidate.score = modelScore(observed, candidate.sequence, candidate.charge);
    sortBestFirst(scored);

    std::vector<PeptideHit> hits;
    for (const Scored& candidate : scored)
    {
      // The rank 0 is a placeholder until assignRanks below.
      hits.emplace_back(candidate.score, 0, int(candidate.charge), candidate.sequence);
    }
    identification.setHits(hits);
    identification.assignRanks();
    if (use_evalue_scoring_ && !hits.empty())
    {
      std::vector<PeptideIdentification> one{identification};
      QuenarScoring().getScores(one);
      identification = one.front();
    }
  }
}
