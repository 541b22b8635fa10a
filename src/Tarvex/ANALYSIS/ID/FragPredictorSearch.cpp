#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>

#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CHEMISTRY/WeightWrapper.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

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
    constexpr double NO_MASS = std::numeric_limits<double>::quiet_NaN();

    bool isPlainText(std::string_view text)
    {
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }

    bool isPrecursorLoss(QuenarModel::IonKind kind)
    {
      return kind == QuenarModel::PRECURSOR_H2O || kind == QuenarModel::PRECURSOR_NH3 ||
             kind == QuenarModel::PRECURSOR_H2O_NH3;
    }
  }

  /// A candidate or a shuffle of one charge with its pre-score and, once scored, its model score.
  struct FragPredictorSearch::Scored
  {
    size_t candidate;       ///< in the candidate list; for a shuffle the one it was made of
    std::string shuffle;    ///< the shuffled text; empty for a candidate
    double pre_score = 0.0;
    double score = 0.0;
    bool model_scored = false;

    bool isShuffle() const { return !shuffle.empty(); }
  };

  FragPredictorSearch::FragPredictorSearch() : DefaultParamHandler("FragPredictorSearch")
  {
    defaults_.setValue("precursor_mass_tolerance", 2.0,
                       "largest difference in Da between a candidate's neutral mass and the precursor's");
    defaults_.setMinFloat("precursor_mass_tolerance", 0.0);
    defaults_.setMaxFloat("precursor_mass_tolerance", 1e6);
    defaults_.setValue("peak_mass_tolerance", 1.0, "fragment m/z tolerance: the width of the spectrum's bins");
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

  void FragPredictorSearch::updateMembers_()
  {
    precursor_tolerance_ = param_.getValue("precursor_mass_tolerance");
    peak_tolerance_ = param_.getValue("peak_mass_tolerance");
    bin_width_ = peak_tolerance_ * BIN_SPACING;
    max_candidates_ = static_cast<unsigned int>(int(param_.getValue("max_candidates")));
    use_evalue_scoring_ = int(param_.getValue("use_evalue_scoring")) != 0;
    fixed_modifications_.clear();
    std::vector<String> texts;
    String(param_.getValue("fixed_modifications")).split(',', texts);
    for (String text : texts)
    {
      text.trim();
      if (text.empty()) continue;
      for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(text))
      {
        fixed_modifications_.push_back(modification);
      }
    }

    for (WeightWrapper::WEIGHTMODE mode : {WeightWrapper::MONO, WeightWrapper::AVERAGE})
    {
      const WeightWrapper weights(mode);
      residue_mass_[mode].fill(NO_MASS);
      for (char code = 'A'; code <= 'Z'; ++code)
      {
        const Residue* residue = ResidueDB::getInstance().getResidue(code);
        if (residue != nullptr && code != 'X') residue_mass_[mode][size_t(code)] = weights.getWeight(*residue);
      }
      termini_mass_[mode] = weights.getWaterWeight();
    }
    n_term_mass_ = 0.0;
    c_term_mass_ = 0.0;
    for (const ResidueModification* modification : fixed_modifications_)
    {
      const std::array<double, 2> delta{modification->getDiffMonoMass(), modification->getDiffAverageMass()};
      if (modification->isTerminal()) (modification->isNTerminal() ? n_term_mass_ : c_term_mass_) += delta[0];
      const unsigned char origin = static_cast<unsigned char>(modification->getOrigin()) & 127;
      const bool anywhere = modification->getTermSpecificity() == ResidueModification::ANYWHERE;
      for (size_t mode = 0; mode < 2; ++mode)
      {
        if (modification->isTerminal()) termini_mass_[mode] += delta[mode];
        else if (anywhere && origin != 'X') residue_mass_[mode][origin] += delta[mode];
      }
    }
  }

  long FragPredictorSearch::bin(double mz) const
  {
    return static_cast<long>(std::floor(mz / bin_width_ + BIN_OFFSET));
  }

  AASequence FragPredictorSearch::modifiedSequence(std::string_view text) const
  {
    AASequence sequence = AASequence::fromString(String(text));
    for (const ResidueModification* modification : fixed_modifications_) sequence.applyFixedModification(*modification);
    return sequence;
  }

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

  std::vector<double> FragPredictorSearch::profile(const std::vector<Peak>& peaks, double highest_mz) const
  {
    // Only finite peaks of positive intensity up to the highest fragment count; one far
    // outlier would otherwise size the profile.
    auto counts = [&](const Peak& peak) {
      return std::isfinite(peak.mz) && peak.mz >= 0.0f && peak.mz <= highest_mz && peak.intensity > 0.0f &&
             std::isfinite(peak.intensity);
    };
    double last_mz = -1.0;
    for (const Peak& peak : peaks)
    {
      if (counts(peak)) last_mz = std::max(last_mz, double(peak.mz));
    }
    if (last_mz < 0.0) return {};
    const long last_peak = bin(last_mz);
    const long bins = last_peak + 1 + XCORR_WINDOW;
    std::vector<double> binned(static_cast<size_t>(bins), 0.0);
    for (const Peak& peak : peaks)
    {
      if (!counts(peak)) continue;
      const long b = bin(peak.mz);
      if (b < 0) continue;
      binned[size_t(b)] = std::max(binned[size_t(b)], std::sqrt(double(peak.intensity)));
    }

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
    std::partial_sum(binned.begin(), binned.end(), prefix.begin() + 1);
    std::vector<double> correlated(binned.size(), 0.0);
    for (long b = 0; b < bins; ++b)
    {
      const long low = std::max(0L, b - XCORR_WINDOW);
      const long high = std::min(bins, b + XCORR_WINDOW + 1);
      const double neighbours = prefix[size_t(high)] - prefix[size_t(low)] - binned[size_t(b)];
      correlated[size_t(b)] = binned[size_t(b)] - neighbours / double(2 * XCORR_WINDOW);
    }
    if (bin_width_ < 0.5) return correlated;
    std::vector<double> flanked = correlated;
    for (size_t b = 0; b < correlated.size(); ++b)
    {
      const double left = b > 0 ? correlated[b - 1] : 0.0;
      const double right = b + 1 < correlated.size() ? correlated[b + 1] : 0.0;
      flanked[b] += 0.5 * (left + right);
    }
    return flanked;
  }

  bool FragPredictorSearch::chain_(std::string_view text, Chain& chain) const
  {
    chain.residues.clear();
    if (isPlainText(text))
    {
      chain.n_term = n_term_mass_;
      chain.c_term = c_term_mass_;
      chain.mono_mass = termini_mass_[WeightWrapper::MONO];
      chain.average_mass = termini_mass_[WeightWrapper::AVERAGE];
      for (char c : text)
      {
        chain.residues.push_back(residue_mass_[WeightWrapper::MONO][size_t(c)]);
        chain.mono_mass += chain.residues.back();
        chain.average_mass += residue_mass_[WeightWrapper::AVERAGE][size_t(c)];
      }
      return !std::isnan(chain.mono_mass) && !std::isnan(chain.average_mass);
    }
    const AASequence sequence = modifiedSequence(text);
    if (sequence.empty()) return false;
    for (size_t i = 0; i < sequence.size(); ++i) chain.residues.push_back(sequence[i].getMonoWeight(Residue::Internal));
    chain.n_term = sequence.hasNTerminalModification() ? sequence.getNTerminalModification()->getDiffMonoMass() : 0.0;
    chain.c_term = sequence.hasCTerminalModification() ? sequence.getCTerminalModification()->getDiffMonoMass() : 0.0;
    chain.mono_mass = sequence.getMonoWeight();
    chain.average_mass = sequence.getAverageWeight();
    return std::isfinite(chain.mono_mass);
  }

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
    const int highest_charge = std::max(1, int(std::min(charge, 64u)) - 1);
    const std::vector<double>& residues = chain.residues;
    bins.clear();
    double b_neutral = chain.n_term;
    double y_neutral = water + chain.c_term;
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
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
    double sum = 0.0;
    for (long b : bins)
    {
      if (b >= 0 && size_t(b) < profile.size()) sum += profile[size_t(b)];
    }
    return SCORE_SCALE * sum;
  }

  double FragPredictorSearch::modelScore_(const std::vector<double>& profile, const AASequence& sequence,
                                          unsigned int charge) const
  {
    std::vector<std::pair<long, double>> weights; // the strongest predicted peak of each bin
    for (const auto& [ion, intensity] : model_->predictFragments(sequence, charge))
    {
      if (isPrecursorLoss(ion.kind) || !(intensity > 0.0) || !std::isfinite(intensity)) continue;
      weights.emplace_back(bin(ion.mz), std::sqrt(intensity));
    }
    if (weights.empty()) return 0.0;
    std::sort(weights.begin(), weights.end());
    double total = 0.0, sum = 0.0;
    size_t distinct = 0;
    for (size_t i = 0; i < weights.size(); ++i)
    {
      if (i + 1 < weights.size() && weights[i + 1].first == weights[i].first) continue; // the largest of its bin
      const auto [b, weight] = weights[i];
      ++distinct;
      total += weight;
      if (b >= 0 && size_t(b) < profile.size()) sum += weight * profile[size_t(b)];
    }
    // Scaled to the number of predicted bins: equal intensities would give the pre-score's sum.
    return SCORE_SCALE * sum * double(distinct) / total;
  }

  void FragPredictorSearch::addShuffles_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                                         std::vector<Scored>& scored, unsigned int charge, uint64_t seed) const
  {
    std::vector<size_t> plain; // candidates whose residues can be shuffled
    for (size_t i = 0; i < scored.size(); ++i)
    {
      const std::string_view text = candidates[scored[i].candidate].sequence;
      if (isPlainText(text) && text.size() > 2) plain.push_back(scored[i].candidate);
    }
    std::mt19937_64 random(seed);
    Chain chain;
    std::vector<long> bins;
    for (size_t k = 0; !plain.empty() && scored.size() < MIN_CHANCE_POOL; ++k)
    {
      const size_t of = plain[k % plain.size()];
      std::string text(candidates[of].sequence);
      std::shuffle(text.begin(), text.end() - 1, random);
      chain_(text, chain);
      const double pre_score = preScore_(profile, chain, charge, bins);
      scored.push_back(Scored{of, std::move(text), pre_score});
    }
  }

  void FragPredictorSearch::modelScoreBest_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                                            std::vector<Scored>& scored, unsigned int charge) const
  {
    // The best of the pool make the tail of the chance scores (its best may be the match); the
    // best candidates are the hits.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.pre_score > b.pre_score; });
    size_t candidates_seen = 0;
    for (size_t i = 0; i < scored.size(); ++i)
    {
      Scored& entry = scored[i];
      const bool among_candidates = !entry.isShuffle() && candidates_seen++ < max_candidates_;
      if (i > CHANCE_TAIL && !among_candidates) continue;
      const std::string_view text = entry.isShuffle() ? std::string_view(entry.shuffle) : candidates[entry.candidate].sequence;
      entry.score = modelScore_(profile, modifiedSequence(text), charge);
      entry.model_scored = true;
    }
  }

  void FragPredictorSearch::collect_(const std::vector<Candidate>& candidates, const std::vector<Scored>& scored,
                                     unsigned int charge, size_t real, Result& result) const
  {
    std::vector<const Scored*> ranked;
    for (const Scored& entry : scored)
    {
      if (entry.model_scored) ranked.push_back(&entry);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Scored* a, const Scored* b) { return a->score > b->score; });
    QuenarScoring::ChanceScores chance;
    chance.charge = charge;
    chance.candidates = real;
    chance.pool = scored.size();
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
      if (chance.tail.size() < CHANCE_TAIL) chance.tail.push_back(static_cast<float>(entry->score));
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
      const size_t real = scored.size();
      addShuffles_(observed, candidates, scored, charge, spectrum_number * 8 + charge);
      modelScoreBest_(observed, candidates, scored, charge);
      collect_(candidates, scored, charge, real, result);
    }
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
    identification.setHits({});
    identification.setScoreType(SCORE_TYPE);
    identification.setHigherScoreBetter(true);
    if (spectrum.getPrecursors().empty()) return;

    std::vector<Candidate> list;
    std::vector<String> texts;
    for (const auto& [text, charge] : candidates) list.push_back(Candidate{std::string_view(text), charge, list.size()});
    for (const auto& [text, charge] : candidates) texts.push_back(text);
    const Result result = search(peaksOf(spectrum), spectrum.getPrecursors().front().getMZ(), list, 0);

    std::vector<PeptideHit> hits;
    for (const Result::Hit& hit : result.hits)
    {
      hits.emplace_back(hit.score, 0, int(hit.charge), modifiedSequence(texts[hit.key]));
    }
    identification.setHits(hits);
    identification.assignRanks();
    if (use_evalue_scoring_ && !hits.empty())
    {
      std::vector<PeptideIdentification> one{identification};
      QuenarScoring().getScores(one, {result.chance});
      identification = one.front();
    }
  }
}
