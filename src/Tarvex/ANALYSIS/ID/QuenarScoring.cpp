/*
 * Turns search scores into E-values: the number of scored candidates times the share of chance
 * scores expected to be at least as good. That share comes from a line fitted to log10 of the
 * survival function's upper tail, or from plain counting where no falling line fits. A bare list
 * of scores gets one fit of its own; identifications are first pooled for a global fit, then
 * rescored in place one by one. The fits take higher as better, so scores with the opposite
 * direction are negated first.
 */
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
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

    /// The scores less the best one: the candidates that are not the match, whose distribution
    /// is the chance distribution (the best hits would otherwise make up much of the tail).
    std::vector<double> chanceScores(const std::vector<double>& scores)
    {
      std::vector<double> chance;
      // NaN ranks below numbers, so it is not picked as the best while a number is present. Of
      // tied best scores only the first is dropped: 5, 5, 3 leaves 5, 3.
      auto best = std::max_element(scores.begin(), scores.end(), [](double a, double b) {
        return std::isnan(a) || (!std::isnan(b) && a < b);
      });
      for (auto it = scores.begin(); it != scores.end(); ++it)
      {
        if (it != best) chance.push_back(*it);
      }
      return chance;
    }

    size_t countNumbers(const std::vector<double>& scores)
    {
      return std::count_if(scores.begin(), scores.end(), [](double s) { return !std::isnan(s); });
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
      // Zero when all x are equal; the negated comparison also turns away NaN.
      if (!(denominator > 0.0)) return false;
      slope = (n * sxy - sx * sy) / denominator;
      intercept = (sy - slope * sx) / n;
      return std::isfinite(slope) && std::isfinite(intercept) && slope < 0.0;
    }
  }

  // Without a line the share is counted: for scores 1, 2, 3, 4 and a score of 3, two of four reach
  // it, giving 0.5. With a line, a value of -2 at the score gives 0.01, and the cap at 1 covers
  // low scores where the line lies above 0.
  double QuenarScoring::SurvivalFit::survival(double score) const
  {
    if (sorted_scores.empty()) return 1.0;
    if (fitted) return std::min(1.0, std::pow(10.0, intercept + slope * score));
    auto first_at_least = std::lower_bound(sorted_scores.begin(), sorted_scores.end(), score);
    return double(sorted_scores.end() - first_at_least) / double(sorted_scores.size());
  }

  QuenarScoring::QuenarScoring() : DefaultParamHandler("QuenarScoring")
  {
    defaults_.setValue("use_local_scoring", 0,
                       "1: fit the score distribution of each spectrum on its own (the global fit where a "
                       "spectrum has too few scores); 0: one fit over the scores of all spectra");
    defaults_.setMinInt("use_local_scoring", 0);
    defaults_.setMaxInt("use_local_scoring", 1);
    defaults_.setValue("survival_function_bin_size", 20,
                       "number of equal-width score bins at whose edges the survival function is sampled");
    // fitSurvival subtracts 2 from the number of edges, which would wrap around with fewer bins.
    defaults_.setMinInt("survival_function_bin_size", 2);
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

  QuenarScoring::SurvivalFit QuenarScoring::fitSurvival(const std::vector<double>& scores, double threshold) const
  {
    SurvivalFit fit;
    for (double score : scores)
    {
      if (!std::isnan(score)) fit.sorted_scores.push_back(score);
    }
    std::sort(fit.sorted_scores.begin(), fit.sorted_scores.end());
    if (fit.sorted_scores.empty()) return fit;
    const double lowest = fit.sorted_scores.front();
    const double width = (fit.sorted_scores.back() - lowest) / bins_;
    // Equal scores give zero width and infinite ones no finite width. The fit then stays unfitted
    // and survival() counts instead.
    if (!(width > 0.0) || !std::isfinite(width)) return fit;

    std::vector<double> edges;
    std::vector<double> log_survival;
    // Scores from 0 to 100 in 20 bins give edges 0, 5, up to 95. Leaving out the top edge keeps
    // the highest score above each edge, so the counted survival is not 0 and its logarithm is
    // finite.
    for (unsigned int k = 0; k < bins_; ++k) edges.push_back(lowest + k * width);
    for (double edge : edges) log_survival.push_back(std::log10(fit.survival(edge)));
    // Survival cannot rise with the score, so walking back from the last edge finds the whole
    // tail: with a threshold of 0.1, the edges whose logarithm is at most -1.
    size_t tail_begin = edges.size();
    while (tail_begin > 0 && log_survival[tail_begin - 1] <= std::log10(threshold)) --tail_begin;
    // A line needs two points, so the last two edges are used even if fewer meet the threshold.
    tail_begin = std::min(tail_begin, edges.size() - 2);
    std::vector<double> x(edges.begin() + tail_begin, edges.end());
    std::vector<double> y(log_survival.begin() + tail_begin, log_survival.end());
    fit.fitted = fitFallingLine(x, y, fit.intercept, fit.slope);
    return fit;
  }

  std::vector<double> QuenarScoring::getEValues(const std::vector<double>& scores) const
  {
    const SurvivalFit fit = fitSurvival(scores, global_threshold_);
    const double candidates = double(countNumbers(scores));
    std::vector<double> e_values;
    for (double score : scores)
    {
      // A NaN score gets the worst E-value, that of survival 1, and at least 1 when no candidate
      // has a number.
      e_values.push_back(std::isnan(score) ? std::max(candidates, 1.0) : candidates * fit.survival(score));
    }
    return e_values;
  }

  void QuenarScoring::getScores(std::vector<PeptideIdentification>& identifications) const
  {
    std::vector<double> all_scores, chance_scores;
    for (const PeptideIdentification& identification : identifications)
    {
      const std::vector<double> scores = orientedScores(identification);
      all_scores.insert(all_scores.end(), scores.begin(), scores.end());
      const std::vector<double> chance = chanceScores(scores);
      chance_scores.insert(chance_scores.end(), chance.begin(), chance.end());
    }
    // If no identification has a second scored hit, removing the best ones leaves nothing to fit,
    // so all scores are used.
    const SurvivalFit global_fit =
        fitSurvival(countNumbers(chance_scores) > 0 ? chance_scores : all_scores, global_threshold_);

    for (PeptideIdentification& identification : identifications)
    {
      const std::vector<double> scores = orientedScores(identification);
      const double candidates = double(countNumbers(scores));
      const SurvivalFit* fit = &global_fit;
      SurvivalFit local_fit;
      // A spectrum needs at least as many scored hits as there are bins, 20 by default, for its
      // own fit; if that fit fails, the global one stays in use.
      if (use_local_scoring_ && candidates >= bins_)
      {
        local_fit = fitSurvival(chanceScores(scores), local_threshold_);
        if (local_fit.fitted) fit = &local_fit;
      }
      std::vector<PeptideHit>& hits = identification.getHits();
      // scores[h] belongs to hits[h] only while the hits keep their order, so ranks are assigned
      // after this loop. The original score is saved, unnegated, before it is overwritten.
      for (size_t h = 0; h < hits.size(); ++h)
      {
        hits[h].setMetaValue("quenar_score", hits[h].getScore());
        hits[h].setScore(std::isnan(scores[h]) ? std::max(candidates, 1.0) : candidates * fit->survival(scores[h]));
      }
      identification.setScoreType("E-value");
      identification.setHigherScoreBetter(false);
      identification.assignRanks();
    }
  }
}
