/*
 * Ranks candidate peptides against one spectrum in two passes, a cheap one over b and y fragments
 * and a precise one with the predicted intensities of a fragmentation model. search drops
 * candidates off the precursor mass, groups the rest by charge and turns the peaks into a binned,
 * background-corrected profile that both passes read. For each charge it then pre-scores the
 * candidates, fills a small pool with shuffled sequences, scores the best of the pool with the
 * model and collects hits and chance scores. getIdentification wraps this for a spectrum object
 * and can turn the scores into E-values. A model has to be set before searching.
 */
#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>

#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/WeightWrapper.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <unordered_set>

namespace Tarvex
{
  namespace
  {
    constexpr double BIN_SPACING = 1.0005079; // peptide fragments of one nominal mass apart
    constexpr double BIN_OFFSET = 0.4;
    constexpr long XCORR_WINDOW = 75;
    constexpr int NORMALISATION_WINDOWS = 10;
    constexpr double WINDOW_MAXIMUM = 50.0;
    constexpr double SCORE_SCALE = 0.005;
    /// Bins a peptide's fragments may span for the dense count of its strongest peak per bin.
    constexpr size_t DENSE_BINS = 1 << 16;

    /// Keeps the largest weight of each bin (in the order the bins first appear).
    void strongestPerBin(std::vector<std::pair<long, double>>& weights)
    {
      // Pairs compare by bin first, so the two ends give the bin range. The list must not be
      // empty, since both iterators are dereferenced; modelScore_ returns before the call when no
      // ion weighs anything.
      auto [lowest, highest] = std::minmax_element(weights.begin(), weights.end());
      const long first = lowest->first;
      const size_t span = size_t(highest->first - first) + 1;
      if (span > DENSE_BINS)
      {
        // Ascending order puts the largest weight of a bin last, so unique runs from the back,
        // where it meets that one first. The survivors are packed at the end and the erase removes
        // what lies before them: (5, 1), (5, 2), (7, 1) becomes (5, 2), (7, 1).
        std::sort(weights.begin(), weights.end());
        auto last = std::unique(weights.rbegin(), weights.rend(), [](const auto& a, const auto& b) { return a.first == b.first; });
        weights.erase(weights.begin(), last.base());
        return;
      }
      // Slots stay empty (-1) between calls: only the touched ones are read and emptied.
      thread_local std::vector<double> strongest;
      thread_local std::vector<size_t> touched;
      // The buffer grows but does not shrink, and new slots start at -1 like the emptied ones.
      if (strongest.size() < span) strongest.resize(span, -1.0);
      touched.clear();
      for (const auto& [b, weight] : weights)
      {
        double& slot = strongest[size_t(b - first)];
        // Weights are not negative, so a negative slot means that the bin has not been met in this
        // call and must be listed once.
        if (slot < 0.0) touched.push_back(size_t(b - first));
        slot = std::max(slot, weight);
      }
      weights.clear();
      for (size_t offset : touched)
      {
        weights.emplace_back(first + long(offset), strongest[offset]);
        // Restores the empty mark for the next call on this thread; a leftover weight would hide
        // the bin from the touched list and drop it from the result.
        strongest[offset] = -1.0;
      }
    }

    // Tells bare residue letters, whose masses can be looked up one by one and which can be
    // shuffled, from texts that need the sequence parser. An empty text is not plain.
    bool isPlainText(std::string_view text)
    {
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }

    /// The weight of a match of each ion series at fragment charge 1, halved per further
    /// charge: b and y ions tell candidates apart, a ions and the losses, 17, 18 or 28 Da beside
    /// them in spectra crowded around b and y ions, much less. The precursor's own losses lie at
    /// the same m/z for every candidate of a charge and weigh nothing.
    constexpr std::array<double, QuenarFragmentIon::NUMBER_OF_ION_KINDS> SERIES_WEIGHT = {1.5,  2.0,  0.25, 0.2, 0.15,
                                                                                        0.25, 0.15, 0.0,  0.0, 0.0};
    constexpr int SERIES_CHARGES = QuenarModelParameters::MAX_FRAGMENT_CHARGE + 1;
    // Indexed by the charge itself, so slot 0 is a filler. If the highest fragment charge is
    // raised, add a share here: entries without an initialiser are zero and would give that charge
    // no weight.
    constexpr std::array<double, SERIES_CHARGES> CHARGE_SHARE = {0.0, 1.0, 0.5, 0.25, 0.125};
    /// Attempts per missing shuffle: short peptides have few distinct shuffles.
    constexpr size_t SHUFFLE_ATTEMPTS = 4;
  }

  /// A candidate or a shuffle of one charge with its pre-score and, once scored, its model score.
  struct FragPredictorSearch::Scored
  {
    size_t candidate;       ///< in the candidate list; for a shuffle the one it was made of
    std::string shuffle;    ///< the shuffled text; empty for a candidate
    double pre_score = 0.0;
    double score = 0.0;
    // Until this is set, score is just its initial 0.0; collect_ goes by this flag, so entries
    // that never reached the model are not ranked.
    bool model_scored = false;

    // The empty text is the only mark of a real candidate, so a shuffle must never be stored with
    // an empty text.
    bool isShuffle() const { return !shuffle.empty(); }
  };

  FragPredictorSearch::FragPredictorSearch() : DefaultParamHandler("FragPredictorSearch")
  {
    defaults_.setValue("precursor_mass_tolerance", 2.0,
                       "largest difference in Da between a candidate's neutral mass and the precursor's");
    defaults_.setMinFloat("precursor_mass_tolerance", 0.0);
    defaults_.setMaxFloat("precursor_mass_tolerance", 1e6);
    defaults_.setValue("peak_mass_tolerance", 1.0, "fragment m/z tolerance: the width of the spectrum's bins");
    // The lower bound keeps bin_width_ above zero, which bin() divides by, and limits how many
    // bins a profile needs.
    defaults_.setMinFloat("peak_mass_tolerance", 0.01);
    defaults_.setMaxFloat("peak_mass_tolerance", 100.0);
    defaults_.setValue("max_candidates", 200,
                       "number of pre-scored candidates per precursor charge that the model scores precisely");
    defaults_.setMinInt("max_candidates", 1);
    defaults_.setMaxInt("max_candidates", 100000);
    defaults_.setValue("use_evalue_scoring", 1, "1: the hits of a spectrum get E-values; 0: the engine's scores");
    defaults_.setMinInt("use_evalue_scoring", 0);
    defaults_.setMaxInt("use_evalue_scoring", 1);
    defaults_.setValue("fixed_modifications", "", "comma-separated fixed modifications, e.g. '57.021464@C' or 'Carbamidomethyl (C)'");
    defaultsToParam_();
  }

  // Copies the parameters into members so that scoring does not look them up by name. The mass
  // table is built last because it depends on the finished list of fixed modifications.
  void FragPredictorSearch::updateMembers_()
  {
    precursor_tolerance_ = param_.getValue("precursor_mass_tolerance");
    peak_tolerance_ = param_.getValue("peak_mass_tolerance");
    bin_width_ = peak_tolerance_ * BIN_SPACING;
    max_candidates_ = static_cast<unsigned int>(int(param_.getValue("max_candidates")));
    use_evalue_scoring_ = int(param_.getValue("use_evalue_scoring")) != 0;
    // Without the clear, each parameter change would add the modifications again and shift the
    // masses.
    fixed_modifications_.clear();
    std::vector<String> texts;
    String(param_.getValue("fixed_modifications")).split(',', texts);
    for (String text : texts)
    {
      text.trim();
      // The default empty text and stray commas, as in 'a,,b', give blank entries, which are
      // skipped.
      if (text.empty()) continue;
      for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(text))
      {
        fixed_modifications_.push_back(modification);
      }
    }
    masses_ = ResidueMassTable(fixed_modifications_);
  }

  // The model is held as a bare pointer and not owned here, while the predictor derived from it is
  // built once per call of this method. Passing null drops both, after which a search throws.
  void FragPredictorSearch::setModel(const QuenarModel* model)
  {
    model_ = model;
    predictor_ = model ? std::make_shared<const QuenarPredictor>(model->precomputedPredictor()) : nullptr;
  }

  // The offset moves the bin borders away from where fragment masses cluster. At tolerance 1.0 the
  // width is 1.0005079, so m/z 500.25 gives 499.996 + 0.4 = 500.396 and falls in bin 500, which
  // reaches from about 499.85 to 500.85.
  long FragPredictorSearch::bin(double mz) const
  {
    return static_cast<long>(std::floor(mz / bin_width_ + BIN_OFFSET));
  }

  // Adds the fixed modifications to a parsed text, so the model and the reported hits see the same
  // modifications that masses_ was built with.
  AASequence FragPredictorSearch::modifiedSequence(std::string_view text) const
  {
    AASequence sequence = AASequence::fromString(String(text));
    for (const ResidueModification* modification : fixed_modifications_) sequence.applyFixedModification(*modification);
    return sequence;
  }

  // Narrows the peaks to floats and keeps their order. Nothing is filtered here; profile() decides
  // which peaks count.
  std::vector<FragPredictorSearch::Peak> FragPredictorSearch::peaksOf(const MSSpectrum<RichPeak1D>& spectrum)
  {
    std::vector<Peak> peaks;
    peaks.reserve(spectrum.size());
    for (const RichPeak1D& peak : spectrum)
    {
      peaks.push_back(Peak{static_cast<float>(peak.getMZ()), static_cast<float>(peak.getIntensity())});
    }
    return peaks;
  }

  // Gives one value per bin: the root of the strongest peak, scaled within its stretch of the
  // spectrum, less the average around it. Matches on peaks then add to a score and matches on
  // empty bins near peaks lower it. An empty result means that no peak counted, and search then
  // reports nothing.
  std::vector<double> FragPredictorSearch::profile(const std::vector<Peak>& peaks, double highest_mz) const
  {
    // Only finite peaks of positive intensity up to the highest fragment count; one far
    // outlier would otherwise size the profile.
    auto counts = [&](const Peak& peak) {
      return std::isfinite(peak.mz) && peak.mz >= 0.0f && peak.mz <= highest_mz && peak.intensity > 0.0f &&
             std::isfinite(peak.intensity);
    };
    // Starts below zero because a peak at m/z 0 counts, so 0.0 could not stand for no peak.
    double last_mz = -1.0;
    for (const Peak& peak : peaks)
    {
      if (counts(peak)) last_mz = std::max(last_mz, double(peak.mz));
    }
    if (last_mz < 0.0) return {};
    const long last_peak = bin(last_mz);
    // The profile runs 75 bins past the last peak, as far as that peak still enters a
    // neighbourhood, so fragments predicted just above it are lowered like those between peaks.
    const long bins = last_peak + 1 + XCORR_WINDOW;
    std::vector<double> binned(static_cast<size_t>(bins), 0.0);
    for (const Peak& peak : peaks)
    {
      if (!counts(peak)) continue;
      const long b = bin(peak.mz);
      if (b < 0) continue;
      // The strongest peak represents a bin, so many weak peaks in it do not add up, and the root
      // narrows the gap between strong and weak peaks.
      binned[size_t(b)] = std::max(binned[size_t(b)], std::sqrt(double(peak.intensity)));
    }

    // Rounding up this way gives at most ten windows and a step of at least 1, so the loop moves
    // on. With last_peak 1234 the window is 124 and the tenth one covers bins 1116 to 1239.
    const long window = last_peak / NORMALISATION_WINDOWS + 1;
    for (long begin = 0; begin <= last_peak; begin += window)
    {
      const long end = std::min(begin + window, bins);
      const double maximum = *std::max_element(binned.begin() + begin, binned.begin() + end);
      // A window without peaks stays at zero; scaling it would divide by zero.
      if (maximum <= 0.0) continue;
      for (long b = begin; b < end; ++b) binned[size_t(b)] *= WINDOW_MAXIMUM / maximum;
    }

    // Each bin less the mean of its neighbourhood: a running sum over 2 * 75 + 1 bins.
    std::vector<double> prefix(binned.size() + 1, 0.0);
    // prefix[i] holds the sum of the first i bins, so the sum over low up to but not including
    // high is one subtraction, whatever the window's size.
    std::partial_sum(binned.begin(), binned.end(), prefix.begin() + 1);
    std::vector<double> correlated(binned.size(), 0.0);
    for (long b = 0; b < bins; ++b)
    {
      const long low = std::max(0L, b - XCORR_WINDOW);
      const long high = std::min(bins, b + XCORR_WINDOW + 1);
      const double neighbours = prefix[size_t(high)] - prefix[size_t(low)] - binned[size_t(b)];
      // The divisor stays 150 at the ends of the profile too, so neighbours beyond them count as
      // empty bins. A lone bin of 50 keeps its 50 and lowers each bin within 75 of it by 50 / 150
      // = 0.33.
      correlated[size_t(b)] = binned[size_t(b)] - neighbours / double(2 * XCORR_WINDOW);
    }
    // With wide bins a fragment can land one bin beside its peak, so each bin also gets half of
    // its two neighbours. Narrow bins skip this.
    if (bin_width_ < 0.5) return correlated;
    std::vector<double> flanked = correlated;
    for (size_t b = 0; b < correlated.size(); ++b)
    {
      // Reads the values before flanking, otherwise shares would travel on from bin to bin. Beside
      // a lone bin of 50 the value becomes -0.33 + 0.5 * (50 - 0.33) = 24.5.
      const double left = b > 0 ? correlated[b - 1] : 0.0;
      const double right = b + 1 < correlated.size() ? correlated[b + 1] : 0.0;
      flanked[b] += 0.5 * (left + right);
    }
    return flanked;
  }

  // Fills the residue masses, terminal shifts and total masses that the precursor check and the
  // pre-score need. Plain letters take the quick way through the mass table, other texts are
  // parsed. On false the chain is not fit for use; the object can be reused, as every call clears
  // its residues.
  bool FragPredictorSearch::chain_(std::string_view text, Chain& chain) const
  {
    chain.residues.clear();
    if (isPlainText(text))
    {
      chain.n_term = masses_.nTerminalMono();
      chain.c_term = masses_.cTerminalMono();
      chain.mono_mass = masses_.termini(WeightWrapper::MONO);
      chain.average_mass = masses_.termini(WeightWrapper::AVERAGE);
      for (char c : text)
      {
        chain.residues.push_back(masses_.residue(c, WeightWrapper::MONO));
        chain.mono_mass += chain.residues.back();
        chain.average_mass += masses_.residue(c, WeightWrapper::AVERAGE);
      }
      // NaN survives addition, so this one check catches a NaN mass from any letter of the text.
      return !std::isnan(chain.mono_mass) && !std::isnan(chain.average_mass);
    }
    const AASequence sequence = modifiedSequence(text);
    if (sequence.empty()) return false;
    for (size_t i = 0; i < sequence.size(); ++i) chain.residues.push_back(sequence[i].getMonoWeight(Residue::Internal));
    // Only the shift of the terminal modification goes here; preScore_ adds the water of the y
    // ions itself.
    chain.n_term = sequence.hasNTerminalModification() ? sequence.getNTerminalModification()->getDiffMonoMass() : 0.0;
    chain.c_term = sequence.hasCTerminalModification() ? sequence.getCTerminalModification()->getDiffMonoMass() : 0.0;
    chain.mono_mass = sequence.getMonoWeight();
    chain.average_mass = sequence.getAverageWeight();
    return std::isfinite(chain.mono_mass);
  }

  // Accepts a candidate if either its monoisotopic or its average mass fits. Precursor m/z 500.5
  // at charge 2 means a neutral mass of about 998.99, so a tolerance of 2 admits 996.99 to
  // 1000.99.
  bool FragPredictorSearch::passesPrecursor_(const Chain& chain, double precursor_mz, unsigned int charge) const
  {
    const double neutral = (precursor_mz - EmpiricalFormula::PROTON_MASS) * charge;
    return std::fabs(chain.mono_mass - neutral) <= precursor_tolerance_ ||
           std::fabs(chain.average_mass - neutral) <= precursor_tolerance_;
  }

  double FragPredictorSearch::preScore_(const std::vector<double>& profile, const Chain& chain, unsigned int charge,
                                        std::vector<long>& bins) const
  {
    static const double water = EmpiricalFormula("H2O").getMonoWeight();
    // Fragments carry up to one charge less than the precursor, but at least one: charge 3 gives 1
    // and 2, charge 1 gives 1. The cap at 64 comes before the cast and bounds the loop below.
    const int highest_charge = std::max(1, int(std::min(charge, 64u)) - 1);
    const std::vector<double>& residues = chain.residues;
    bins.clear();
    double b_neutral = chain.n_term;
    double y_neutral = water + chain.c_term;
    // b ions grow from the front and y ions from the back, so step 1 yields the first of each
    // series. A single residue has no cut and scores 0.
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
    // Each bin once: a bin is marked with the number of this call when it is first counted.
    thread_local std::vector<uint64_t> counted;
    // Numbering the calls saves clearing the marks each time. Since call is raised before use, the
    // 0 in fresh slots never equals it.
    thread_local uint64_t call = 0;
    if (counted.size() < profile.size()) counted.resize(profile.size(), 0);
    ++call;
    double sum = 0.0;
    for (long b : bins)
    {
      // The test for negative bins must come first, as the cast would turn them into huge indices.
      // Fragments sharing a bin count its value once.
      if (b < 0 || size_t(b) >= profile.size() || counted[size_t(b)] == call) continue;
      counted[size_t(b)] = call;
      sum += profile[size_t(b)];
    }
    return SCORE_SCALE * sum;
  }

  // Averages the profile over the predicted bins, weighted by series, charge and relative
  // intensity, and scales the result to their number. Weight on ions outside the profile still
  // counts in the total and so lowers the score.
  double FragPredictorSearch::modelScore_(const std::vector<double>& profile, const AASequence& sequence,
                                          unsigned int charge) const
  {
    const auto predicted = predictor_->predictFragments(sequence, charge);
    auto weighs = [](const QuenarModel::FragmentIon& ion, double intensity) {
      // Both loops below rely on this same test: it keeps the charge within the arrays and, by
      // asking for positive intensities, the sums used as divisors above zero.
      return SERIES_WEIGHT[ion.kind] > 0.0 && ion.charge >= 1 && ion.charge < SERIES_CHARGES && intensity > 0.0 &&
             std::isfinite(intensity);
    };
    // The model tells which ions of a series are strong: each intensity counts relative to the
    // mean of its series and charge, the series by its fixed weight.
    std::array<std::array<std::pair<double, int>, SERIES_CHARGES>, QuenarFragmentIon::NUMBER_OF_ION_KINDS> series{};
    for (const auto& [ion, intensity] : predicted)
    {
      if (!weighs(ion, intensity)) continue;
      series[ion.kind][size_t(ion.charge)].first += intensity;
      ++series[ion.kind][size_t(ion.charge)].second;
    }
    thread_local std::vector<std::pair<long, double>> weights;
    weights.clear();
    for (const auto& [ion, intensity] : predicted)
    {
      if (!weighs(ion, intensity)) continue;
      const auto& [sum, count] = series[ion.kind][size_t(ion.charge)];
      // In a series of weight 2.0 at charge 2, intensities 3 and 1 have the mean 2, so their
      // weights are 2.0 * 0.5 * sqrt(1.5) = 1.22 and 2.0 * 0.5 * sqrt(0.5) = 0.71.
      weights.emplace_back(bin(ion.mz), SERIES_WEIGHT[ion.kind] * CHARGE_SHARE[size_t(ion.charge)] *
                                            std::sqrt(intensity * count / sum));
    }
    if (weights.empty()) return 0.0;
    strongestPerBin(weights);
    double total = 0.0, sum = 0.0;
    for (const auto& [b, weight] : weights)
    {
      total += weight;
      if (b >= 0 && size_t(b) < profile.size()) sum += weight * profile[size_t(b)];
    }
    // Taken after the merge, so this is the number of bins and not of ions.
    const size_t distinct = weights.size();
    // Scaled to the number of predicted bins: equal weights would give the pre-score's sum.
    return SCORE_SCALE * sum * double(distinct) / total;
  }

  // Tops up a pool that is too small with shuffled candidates, pre-scored like the real ones. They
  // are appended, so real entries stay in front. The pool can stay short if too few distinct
  // shuffles turn up.
  void FragPredictorSearch::addShuffles_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                                         std::vector<Scored>& scored, unsigned int charge, uint64_t seed) const
  {
    if (scored.size() >= MIN_CHANCE_POOL) return;
    const size_t missing = MIN_CHANCE_POOL - scored.size();
    std::vector<size_t> plain; // candidates whose residues can be shuffled
    // Each shuffle is a chance match of its own: repeats, and shuffles that are candidates,
    // would make the chance scores look more alike than they are.
    std::unordered_set<std::string> texts;
    for (const Scored& entry : scored)
    {
      const std::string_view text = candidates[entry.candidate].sequence;
      texts.emplace(text);
      // The last letter stays in place when shuffling, so a text of two letters has nothing to
      // rearrange.
      if (isPlainText(text) && text.size() > 2) plain.push_back(entry.candidate);
    }
    // The fixed seed makes the random order repeatable for a given spectrum number and charge.
    std::mt19937_64 random(seed);
    Chain chain;
    std::vector<long> bins;
    for (size_t k = 0; !plain.empty() && scored.size() < MIN_CHANCE_POOL && k < SHUFFLE_ATTEMPTS * missing; ++k)
    {
      // Takes the candidates in turn, so the shuffles are spread evenly over them.
      const size_t of = plain[k % plain.size()];
      std::string text(candidates[of].sequence);
      // Keeps the composition and the last residue, so no new precursor check is made for the
      // shuffle.
      std::shuffle(text.begin(), text.end() - 1, random);
      // A repeat still uses up one attempt, which is what ends the loop for texts with few
      // arrangements.
      if (!texts.insert(text).second) continue;
      chain_(text, chain);
      const double pre_score = preScore_(profile, chain, charge, bins);
      scored.push_back(Scored{of, std::move(text), pre_score});
    }
  }

  void FragPredictorSearch::modelScoreBest_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                                            std::vector<Scored>& scored, unsigned int charge) const
  {
    // The best candidates by pre-score are the hits, and with the shuffles among the pool's
    // best SHUFFLE_TAIL they make the tail of the chance scores (its best may be the match).
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.pre_score > b.pre_score; });
    const size_t shuffle_tail = std::min<size_t>(SHUFFLE_TAIL, max_candidates_);
    size_t candidates_seen = 0;
    for (size_t i = 0; i < scored.size(); ++i)
    {
      Scored& entry = scored[i];
      // Candidates are counted among themselves, so shuffles never use up their quota, while a
      // shuffle has to rank high in the whole pool. On equal pre-scores the stable sort leaves
      // candidates ahead.
      const bool model_scored = entry.isShuffle() ? i < shuffle_tail : candidates_seen++ < max_candidates_;
      if (!model_scored) continue;
      const std::string_view text = entry.isShuffle() ? std::string_view(entry.shuffle) : candidates[entry.candidate].sequence;
      entry.score = modelScore_(profile, modifiedSequence(text), charge);
      entry.model_scored = true;
    }
  }

  void FragPredictorSearch::collect_(const std::vector<Candidate>& candidates, const std::vector<Scored>& scored,
                                     unsigned int charge, size_t real, Result& result) const
  {
    // Pointers into scored, which must not change while they are in use.
    std::vector<const Scored*> ranked;
    for (const Scored& entry : scored)
    {
      if (entry.model_scored) ranked.push_back(&entry);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Scored* a, const Scored* b) { return a->score > b->score; });
    QuenarScoring::ChanceScores chance;
    chance.charge = charge;
    chance.candidates = real;
    // Counts all pre-scored entries, also those the model skipped, less the one held to be the
    // match: 40 candidates and 60 shuffles give 99.
    chance.pool = scored.size() - (real > 0 ? 1 : 0);
    bool best_seen = false;
    for (const Scored* entry : ranked)
    {
      if (!entry->isShuffle())
      {
        result.hits.push_back(Result::Hit{candidates[entry->candidate].key, charge, entry->score});
        // The candidate most likely to be the match is no chance match.
        if (!best_seen)
        {
          best_seen = true;
          continue;
        }
      }
      chance.tail.push_back(static_cast<float>(entry->score));
    }
    result.chance.push_back(std::move(chance));
  }

  FragPredictorSearch::Result FragPredictorSearch::search(const std::vector<Peak>& peaks, double precursor_mz,
                                                          const std::vector<Candidate>& candidates,
                                                          uint64_t spectrum_number) const
  {
    if (model_ == nullptr)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "the search has no fragmentation model");
    }
    Result result;
    if (!std::isfinite(precursor_mz)) return result;

    // Candidates by charge that pass the precursor, and the heaviest of them.
    std::map<unsigned int, std::vector<Scored>> by_charge;
    Chain chain;
    double heaviest = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
      const Candidate& candidate = candidates[i];
      // Charge 0 has no precursor mass to compare, and chain_ returns false for texts without
      // usable masses.
      if (candidate.charge == 0 || !chain_(candidate.sequence, chain)) continue;
      if (!passesPrecursor_(chain, precursor_mz, candidate.charge)) continue;
      heaviest = std::max({heaviest, chain.mono_mass, chain.average_mass});
      by_charge[candidate.charge].push_back(Scored{i, std::string()});
    }
    if (by_charge.empty()) return result;
    // No fragment is heavier than the heaviest candidate with a proton.
    const std::vector<double> observed = profile(peaks, heaviest + EmpiricalFormula::PROTON_MASS + bin_width_);
    if (observed.empty()) return result;

    std::vector<long> bins;
    for (auto& [charge, scored] : by_charge)
    {
      for (Scored& entry : scored)
      {
        chain_(candidates[entry.candidate].sequence, chain);
        entry.pre_score = preScore_(observed, chain, charge, bins);
      }
      // Must be read before addShuffles_ appends to the list.
      const size_t real = scored.size();
      // Each charge of a spectrum gets a seed of its own: spectrum 5 at charge 2 uses 42.
      addShuffles_(observed, candidates, scored, charge, spectrum_number * 8 + charge);
      modelScoreBest_(observed, candidates, scored, charge);
      collect_(candidates, scored, charge, real, result);
    }
    // The hits arrive charge by charge in ascending order, so on equal scores the lower charge
    // stays first.
    std::stable_sort(result.hits.begin(), result.hits.end(),
                     [](const Result::Hit& a, const Result::Hit& b) { return a.score > b.score; });
    return result;
  }

  void FragPredictorSearch::getIdentification(const std::map<String, unsigned int>& candidates,
                                              PeptideIdentification& identification,
                                              const MSSpectrum<RichPeak1D>& spectrum) const
  {
    if (model_ == nullptr)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "the search has no fragmentation model");
    }
    // Old hits are dropped before the early return, so a spectrum without a precursor ends with an
    // empty, properly labelled identification.
    identification.setHits({});
    identification.setScoreType(SCORE_TYPE);
    identification.setHigherScoreBetter(true);
    if (spectrum.getPrecursors().empty()) return;

    std::vector<Candidate> list;
    std::vector<String> texts;
    // The key is the list's size before the insertion, that is the candidate's index. The views
    // point into the map's keys, which must outlive the search.
    for (const auto& [text, charge] : candidates) list.push_back(Candidate{std::string_view(text), charge, list.size()});
    // Runs through the map in the same order, so a hit's key finds its text here.
    for (const auto& [text, charge] : candidates) texts.push_back(text);
    const Result result = search(peaksOf(spectrum), spectrum.getPrecursors().front().getMZ(), list, 0);

    std::vector<PeptideHit> hits;
    for (const Result::Hit& hit : result.hits)
    {
      hits.emplace_back(hit.score, 0, int(hit.charge), modifiedSequence(texts[hit.key]));
    }
    identification.setHits(hits);
    identification.assignRanks();
    // The scoring works on lists of spectra, so the identification is wrapped in a list of one
    // next to its chance scores and copied back.
    if (use_evalue_scoring_ && !hits.empty())
    {
      std::vector<PeptideIdentification> one{identification};
      QuenarScoring().getScores(one, {result.chance});
      identification = one.front();
    }
  }
}
