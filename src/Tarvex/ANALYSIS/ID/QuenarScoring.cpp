#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Tarvex
{
  namespace
  {
    /// The lowest log10 survival read from a line: E-values stay above 0.
    constexpr double LOWEST_LOG_SURVIVAL = -300.0;

    /// Scores with higher is better, whatever the identification's direction.
    std::vector<double> orientedScores(const PeptideIdentification& identification)
    {
      std::vector<double> scores;
      for (const PeptideHit& hit : identification.getHits())
      {
        scores.push_back(identification.isHigherScoreBetter() ? hit.getScore() : -hit.getScore());
      }
      return scores;
    }

    /// The chance scores of an identification's hits at one charge: all candidates, all but
    /// the best as chance matches.
    QuenarScoring::ChanceScores chanceOfHits(const std::vector<double>& scores, const std::vector<PeptideHit>& hits,
                                             unsigned int charge)
    {
      QuenarScoring::ChanceScores chance;
      chance.charge = charge;
      std::vector<double> of_charge;
      for (size_t h = 0; h < hits.size(); ++h)
      {
        if (unsigned(std::max(0, hits[h].getCharge())) == charge && !std::isnan(scores[h])) of_charge.push_back(scores[h]);
      }
      chance.candidates = of_charge.size();
      auto best = std::max_element(of_charge.begin(), of_charge.end());
      for (auto it = of_charge.begin(); it != of_charge.end(); ++it)
      {
        if (it != best) chance.tail.push_back(static_cast<float>(*it));
      }
      // With one candidate its own score is all there is.
      if (chance.tail.empty() && best != of_charge.end()) chance.tail.push_back(float(*best));
      chance.pool = chance.tail.size();
      return chance;
    }

    /// Least-squares line through the points; false unless it falls.
    bool fitFallingLine(const std::vector<double>& x, const std::vector<double>& y, double& intercept, double& slope)
    {
      const double n = double(x.size());
      if (x.size() < 2) return false;
      double sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (size_t i = 0; i < x.size(); ++i)
      {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
      }
      const double denominator = n * sxx - sx * sx;
      if (!(denominator > 0.0)) return false;
      slope = (n * sxy - sx * sy) / denominator;
      intercept = (sy - slope * sx) / n;
      return std::isfinite(slope) && std::isfinite(intercept) && slope < 0.0;
    }
  }

  double QuenarScoring::SurvivalFit::survival(double score) const
  {
    if (sorted_scores.empty()) return 1.0;
    if (fitted) return std::min(1.0, std::pow(10.0, std::max(LOWEST_LOG_SURVIVAL, intercept + slope * score)));
    auto first_at_least = std::lower_bound(sorted_scores.begin(), sorted_scores.end(), score);
    return std::min(1.0, (double(sorted_scores.end() - first_at_least) + 1.0) / (pool + 1.0));
  }

  QuenarScoring::QuenarScoring() : DefaultParamHandler("QuenarScoring")
  {
    defaults_.setValue("use_local_scoring", 0,
                       "1: fit the chance scores of each spectrum and charge on their own (the global fit where "
                       "there are too few); 0: one fit per precursor charge over all spectra");
    defaults_.setMinInt("use_local_scoring", 0);
    defaults_.setMaxInt("use_local_scoring", 1);
    defaults_.setValue("survival_function_bin_size", 20,
                       "number of equal-width score bins at whose edges the survival function is sampled");
    defaults_.setMinInt("survival_function_bin_size", 2);
    defaults_.setMaxInt("survival_function_bin_size", MAX_BINS);
    defaults_.setValue("global_linear_fitting_threshold", 0.1,
                       "the global fit uses the edges where the survival function is at most this");
    defaults_.setMinFloat("global_linear_fitting_threshold", 0.0);
    defaults_.setMaxFloat("global_linear_fitting_threshold", 1.0);
    defaults_.setValue("local_linear_fitting_threshold", 0.5,
                       "the local fit uses the edges where the survival function is at most this");
    defaults_.setMinFloat("local_linear_fitting_threshold", 0.0);
    defaults_.setMaxFloat("local_linear_fitting_threshold", 1.0);
    defaultsToParam_();
  }

  void QuenarScoring::updateMembers_()
  {
    use_local_scoring_ = int(param_.getValue("use_local_scoring")) != 0;
    bins_ = static_cast<unsigned int>(int(param_.getValue("survival_function_bin_size")));
    global_threshold_ = param_.getValue("global_linear_fitting_threshold");
    local_threshold_ = param_.getValue("local_linear_fitting_threshold");
  }

  QuenarScoring::SurvivalFit QuenarScoring::fitSorted_(std::vector<double> sorted, double pool, double lowest,
                                                      double threshold) const
  {
    SurvivalFit fit;
    fit.sorted_scores = std::move(sorted);
    fit.pool = pool;
    if (fit.sorted_scores.empty()) return fit;
    const double width = (fit.sorted_scores.back() - lowest) / bins_;
    if (!(width > 0.0) || !std::isfinite(width)) return fit;

    std::vector<double> edges;
    std::vector<double> log_survival;
    for (unsigned int k = 0; k < bins_; ++k)
    {
      const double edge = lowest + k * width;
      auto first_at_least = std::lower_bound(fit.sorted_scores.begin(), fit.sorted_scores.end(), edge);
      edges.push_back(edge);
      log_survival.push_back(std::log10(double(fit.sorted_scores.end() - first_at_least) / pool));
    }
    size_t tail_begin = edges.size();
    while (tail_begin > 0 && log_survival[tail_begin - 1] <= std::log10(threshold)) --tail_begin;
    tail_begin = std::min(tail_begin, edges.size() - 2);
    std::vector<double> x(edges.begin() + tail_begin, edges.end());
    std::vector<double> y(log_survival.begin() + tail_begin, log_survival.end());
    fit.fitted = fitFallingLine(x, y, fit.intercept, fit.slope);
    return fit;
  }

  QuenarScoring::SurvivalFit QuenarScoring::fitSurvival(const std::vector<double>& scores, double threshold) const
  {
    std::vector<double> sorted;
    for (double score : scores)
    {
      if (!std::isnan(score)) sorted.push_back(score);
    }
    std::sort(sorted.begin(), sorted.end());
    const double lowest = sorted.empty() ? 0.0 : sorted.front();
    const double pool = double(sorted.size());
    return fitSorted_(std::move(sorted), pool, lowest, threshold);
  }

  QuenarScoring::SurvivalFit QuenarScoring::fitSurvival(const std::vector<const ChanceScores*>& pools,
                                                       double threshold) const
  {
    std::vector<double> sorted;
    double pool = 0.0;
    double lowest = -std::numeric_limits<double>::infinity();
    for (const ChanceScores* chance : pools)
    {
      size_t numbers = 0;
      float least = std::numeric_limits<float>::infinity();
      for (float score : chance->tail)
      {
        if (std::isnan(score)) continue;
        sorted.push_back(score);
        least = std::min(least, score);
        ++numbers;
      }
      pool += double(std::max(chance->pool, numbers));
      // Below the least score of a cut tail the pool's other scores are unknown.
      if (numbers > 0 && numbers < chance->pool) lowest = std::max(lowest, double(least));
    }
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return fitSorted_({}, pool, 0.0, threshold);
    if (!std::isfinite(lowest)) lowest = sorted.front();
    return fitSorted_(std::move(sorted), pool, lowest, threshold);
  }

  std::vector<double> QuenarScoring::getEValues(const std::vector<double>& scores) const
  {
    const SurvivalFit fit = fitSurvival(scores, global_threshold_);
    const double candidates = double(std::count_if(scores.begin(), scores.end(), [](double s) { return !std::isnan(s); }));
    std::vector<double> e_values;
    for (double score : scores)
    {
      e_values.push_back(std::isnan(score) ? std::max(candidates, 1.0) : candidates * fit.survival(score));
    }
    return e_values;
  }

  QuenarScoring::ChargeFits QuenarScoring::fitCharges(const std::vector<const ChanceScores*>& pools) const
  {
    std::map<unsigned int, std::vector<const ChanceScores*>> by_charge;
    for (const ChanceScores* pool : pools) by_charge[pool->charge].push_back(pool);
    ChargeFits fits;
    for (const auto& [charge, of_charge] : by_charge) fits[charge] = fitSurvival(of_charge, global_threshold_);
    return fits;
  }

  std::vector<double> QuenarScoring::getEValues(const std::vector<std::pair<double, unsigned int>>& hits,
                                                const std::vector<ChanceScores>& chance, const ChargeFits& global) const
  {
    static const SurvivalFit no_fit;
    std::map<unsigned int, SurvivalFit> local_fits;
    std::vector<double> e_values;
    for (const auto& [score, charge] : hits)
    {
      auto pool = std::find_if(chance.begin(), chance.end(), [&](const ChanceScores& c) { return c.charge == charge; });
      auto global_fit = global.find(charge);
      const SurvivalFit* fit = global_fit == global.end() ? &no_fit : &global_fit->second;
      if (pool != chance.end() && use_local_scoring_ && pool->tail.size() >= bins_)
      {
        if (!local_fits.count(charge)) local_fits[charge] = fitSurvival({&*pool}, local_threshold_);
        if (local_fits[charge].fitted) fit = &local_fits[charge];
      }
      const double candidates = pool == chance.end() ? 1.0 : std::max<double>(1.0, double(pool->candidates));
      e_values.push_back(std::isnan(score) ? candidates : candidates * fit->survival(score));
    }
    return e_values;
  }

  void QuenarScoring::getScores(std::vector<PeptideIdentification>& identifications,
                                const std::vector<std::vector<ChanceScores>>& chance) const
  {
    // The chance scores of every identification and charge: the engine's, or the hits'.
    std::vector<std::vector<ChanceScores>> pools(identifications.size());
    std::vector<const ChanceScores*> all_pools;
    for (size_t i = 0; i < identifications.size(); ++i)
    {
      if (i < chance.size()) pools[i] = chance[i];
      const std::vector<double> scores = orientedScores(identifications[i]);
      for (const PeptideHit& hit : identifications[i].getHits())
      {
        const unsigned int charge = unsigned(std::max(0, hit.getCharge()));
        auto known = std::find_if(pools[i].begin(), pools[i].end(), [&](const ChanceScores& c) { return c.charge == charge; });
        if (known == pools[i].end()) pools[i].push_back(chanceOfHits(scores, identifications[i].getHits(), charge));
      }
    }
    for (const auto& of_identification : pools)
    {
      for (const ChanceScores& pool : of_identification) all_pools.push_back(&pool);
    }
    const ChargeFits global = fitCharges(all_pools);

    for (size_t i = 0; i < identifications.size(); ++i)
    {
      PeptideIdentification& identification = identifications[i];
      const std::vector<double> scores = orientedScores(identification);
      std::vector<PeptideHit>& hits = identification.getHits();
      std::vector<std::pair<double, unsigned int>> scored;
      for (size_t h = 0; h < hits.size(); ++h) scored.emplace_back(scores[h], unsigned(std::max(0, hits[h].getCharge())));
      const std::vector<double> e_values = getEValues(scored, pools[i], global);
      for (size_t h = 0; h < hits.size(); ++h)
      {
        hits[h].setMetaValue(ENGINE_SCORE, hits[h].getScore());
        hits[h].setScore(e_values[h]);
      }
      identification.setScoreType("E-value");
      identification.setHigherScoreBetter(false);
      identification.assignRanks();
    }
  }
}
