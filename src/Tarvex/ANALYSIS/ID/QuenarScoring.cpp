/*
 * Converts search engine scores into E-values by extrapolating how fast the chance scores of a
 * spectrum die out. For each identification and charge, the log10 share of chance scores reaching
 * a given score is fitted by a line, and the value of that line at a hit's score is multiplied by
 * the number of candidates. Slopes are pooled over all spectra of a charge, so every line must be
 * summarised before the first hit is rescored. Where no falling line is available, a direct count
 * of the chance scores decides. Rescoring replaces the hits' scores in place and keeps the
 * engine's score as a meta value.
 */
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace Tarvex
{
  namespace
  {
    /// The lowest log10 survival read from a line: E-values stay above 0.
    constexpr double LOWEST_LOG_SURVIVAL = -300.0;
    // Marks a slope that does not exist. Comparisons with it are false, so a test for `slope <
    // 0.0` rejects it without a separate check.
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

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

    unsigned int chargeOf(const PeptideHit& hit)
    {
      // Negative charges become 0 instead of wrapping round to huge unsigned values.
      return unsigned(std::max(0, hit.getCharge()));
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
        // NaN scores are left out because they have no order, which max_element relies on.
        if (chargeOf(hits[h]) == charge && !std::isnan(scores[h])) of_charge.push_back(scores[h]);
      }
      chance.candidates = of_charge.size();
      auto best = std::max_element(of_charge.begin(), of_charge.end());
      for (auto it = of_charge.begin(); it != of_charge.end(); ++it)
      {
        // Compares positions rather than values, so only one best hit is removed: scores 50, 50
        // and 30 leave 50 and 30 as chance scores, with 3 candidates and a pool of 2.
        if (it != best) chance.tail.push_back(static_cast<float>(*it));
      }
      chance.pool = chance.tail.size();
      return chance;
    }

    /// The finite tail scores, highest first.
    std::vector<double> descendingTail(const QuenarScoring::ChanceScores& chance)
    {
      std::vector<double> tail;
      for (float score : chance.tail)
      {
        // Infinite values would ruin the means of the fit, and NaN would break the ordering the
        // sort needs.
        if (std::isfinite(score)) tail.push_back(score);
      }
      std::sort(tail.begin(), tail.end(), std::greater<double>());
      return tail;
    }
  }

  // The least-squares slope from the centred sums. It needs two points with different scores;
  // equal scores have no spread to divide by.
  double QuenarScoring::TailLine::ownSlope() const
  {
    return points >= 2 && score_spread > 0.0 ? covariation / score_spread : NOT_A_NUMBER;
  }

  QuenarScoring::QuenarScoring() : DefaultParamHandler("QuenarScoring")
  {
    defaults_.setValue("use_local_scoring", 0,
                       "1: the line of each spectrum and charge has the slope of its own chance scores (the "
                       "slope of its charge where its own does not fall); 0: the slope of its precursor charge "
                       "over all spectra");
    defaults_.setMinInt("use_local_scoring", 0);
    defaults_.setMaxInt("use_local_scoring", 1);
    defaults_.setValue("survival_function_bin_size", 20,
                       "the fewest chance scores of a spectrum and charge whose survival function is fitted by a "
                       "line; fewer are read as they are");
    defaults_.setMinInt("survival_function_bin_size", 2);
    defaults_.setMaxInt("survival_function_bin_size", MAX_TAIL_MINIMUM);
    defaults_.setValue("global_linear_fitting_threshold", 0.1,
                       "the common slope of a charge is fitted to the chance scores whose survival share is at "
                       "most this");
    defaults_.setMinFloat("global_linear_fitting_threshold", 0.0);
    defaults_.setMaxFloat("global_linear_fitting_threshold", 1.0);
    defaults_.setValue("local_linear_fitting_threshold", 0.5,
                       "with local scoring, a spectrum's line is fitted to its chance scores whose survival share "
                       "is at most this");
    defaults_.setMinFloat("local_linear_fitting_threshold", 0.0);
    defaults_.setMaxFloat("local_linear_fitting_threshold", 1.0);
    defaultsToParam_();
  }

  void QuenarScoring::updateMembers_()
  {
    use_local_scoring_ = int(param_.getValue("use_local_scoring")) != 0;
    tail_minimum_ = static_cast<size_t>(int(param_.getValue("survival_function_bin_size")));
    global_threshold_ = param_.getValue("global_linear_fitting_threshold");
    local_threshold_ = param_.getValue("local_linear_fitting_threshold");
  }

  // Returns centred sums instead of a finished slope, so that fitSlopes can pool several spectra.
  // Too few scores leave `points` at 0, which sends eValue to the empirical value.
  QuenarScoring::TailLine QuenarScoring::tailLine(const ChanceScores& chance) const
  {
    TailLine line;
    line.charge = chance.charge;
    line.candidates = double(chance.candidates);
    const std::vector<double> tail = descendingTail(chance);
    if (tail.size() < tail_minimum_) return line;
    // The pool can be larger than the list of scores if only the highest were kept; taking the
    // maximum keeps every share at or below 1.
    const double pool = double(std::max(chance.pool, tail.size()));
    // A threshold of 0 gives minus infinity here, which no share reaches, so the line gets no
    // points.
    const double highest_log_share = std::log10(use_local_scoring_ ? local_threshold_ : global_threshold_);
    std::vector<std::pair<double, double>> points;
    for (size_t k = 1; k <= tail.size(); ++k)
    {
      // The k-th highest score is reached by k of the pool: rank 10 in a pool of 1000 gives
      // log10(0.01) = -2. With a threshold of 0.1, ranks up to 100 enter the fit.
      const double log_share = std::log10(double(k) / pool);
      if (log_share <= highest_log_share) points.emplace_back(tail[k - 1], log_share);
    }
    if (points.empty()) return line;
    line.points = points.size();
    for (const auto& [score, log_share] : points)
    {
      line.mean_score += score / double(points.size());
      line.mean_log_share += log_share / double(points.size());
    }
    for (const auto& [score, log_share] : points)
    {
      line.score_spread += (score - line.mean_score) * (score - line.mean_score);
      line.covariation += (score - line.mean_score) * (log_share - line.mean_log_share);
    }
    return line;
  }

  // Adds up the centred sums per charge, so each spectrum keeps its own mean and only the slope is
  // shared. Spectra with a wider score spread weigh more: -1 over 10 and -9 over 30 give -10 / 40
  // = -0.25, not the plain average -0.2.
  QuenarScoring::ChargeSlopes QuenarScoring::fitSlopes(const std::vector<const TailLine*>& tails) const
  {
    std::map<unsigned int, std::pair<double, double>> sums; // (covariation, spread) by charge
    for (const TailLine* tail : tails)
    {
      if (tail->points < 2) continue;
      sums[tail->charge].first += tail->covariation;
      sums[tail->charge].second += tail->score_spread;
    }
    ChargeSlopes slopes;
    for (const auto& [charge, sum] : sums)
    {
      const double slope = sum.second > 0.0 ? sum.first / sum.second : NOT_A_NUMBER;
      // A charge whose slope does not fall gets no entry, and its lookup in eValue then finds
      // nothing.
      if (slope < 0.0 && std::isfinite(slope)) slopes[charge] = slope;
    }
    return slopes;
  }

  double QuenarScoring::eValue(const TailLine& tail, const ChargeSlopes& slopes, double score, double empirical) const
  {
    const double candidates = std::max(1.0, tail.candidates);
    // A score that is not a number gets the worst value possible, as if every candidate reached
    // it.
    if (std::isnan(score)) return candidates;
    double slope = NOT_A_NUMBER;
    if (use_local_scoring_ && tail.ownSlope() < 0.0) slope = tail.ownSlope();
    else if (auto common = slopes.find(tail.charge); common != slopes.end()) slope = common->second;
    // Written as a negation so that a NaN slope is caught along with flat and rising ones.
    if (tail.points == 0 || !(slope < 0.0)) return empirical;
    // The line passes through the spectrum's own mean point even with a common slope. A mean log
    // share of -1.5 at score 30 and slope -0.1 give -4 at score 55, or an E-value of 0.1 for 1000
    // candidates.
    const double log_survival = tail.mean_log_share + slope * (score - tail.mean_score);
    return candidates * std::min(1.0, std::pow(10.0, std::max(LOWEST_LOG_SURVIVAL, log_survival)));
  }

  double QuenarScoring::empiricalEValue(const ChanceScores& chance, double score)
  {
    const double candidates = std::max<double>(1.0, double(chance.candidates));
    if (std::isnan(score)) return candidates;
    const size_t at_least = size_t(std::count_if(chance.tail.begin(), chance.tail.end(), [&](float s) { return s >= score; }));
    const double pool = double(std::max(chance.pool, chance.tail.size()));
    // Adding 1 to both counts keeps the result above 0 when no chance score reaches the hit: a
    // pool of 99 then gives 1 / 100. Pool members missing from the tail count as lying below the
    // score.
    return candidates * std::min(1.0, (double(at_least) + 1.0) / (pool + 1.0));
  }

  void QuenarScoring::getScores(std::vector<PeptideIdentification>& identifications,
                                const std::vector<std::vector<ChanceScores>>& chance) const
  {
    // The chance scores of every identification and charge: the engine's, or the hits'.
    std::vector<std::vector<ChanceScores>> pools(identifications.size());
    for (size_t i = 0; i < identifications.size(); ++i)
    {
      if (i < chance.size()) pools[i] = chance[i];
      const std::vector<double> scores = orientedScores(identifications[i]);
      for (const PeptideHit& hit : identifications[i].getHits())
      {
        const unsigned int charge = chargeOf(hit);
        auto known = std::find_if(pools[i].begin(), pools[i].end(), [&](const ChanceScores& c) { return c.charge == charge; });
        // Runs for the first hit of a charge that has no pool yet; later hits find the new entry.
        // Every hit therefore has a pool when the scoring loop searches for it.
        if (known == pools[i].end()) pools[i].push_back(chanceOfHits(scores, identifications[i].getHits(), charge));
      }
    }
    std::vector<std::vector<TailLine>> lines(identifications.size());
    std::vector<const TailLine*> all_lines;
    for (size_t i = 0; i < pools.size(); ++i)
    {
      for (const ChanceScores& pool : pools[i]) lines[i].push_back(tailLine(pool));
      // Pointers are taken only once lines[i] is complete, and the outer vector keeps its size, so
      // no reallocation can leave them dangling.
      for (const TailLine& line : lines[i]) all_lines.push_back(&line);
    }
    const ChargeSlopes slopes = fitSlopes(all_lines);

    for (size_t i = 0; i < identifications.size(); ++i)
    {
      PeptideIdentification& identification = identifications[i];
      // Taken as a copy before the loop overwrites any score and while the identification still
      // has its original direction.
      const std::vector<double> scores = orientedScores(identification);
      std::vector<PeptideHit>& hits = identification.getHits();
      for (size_t h = 0; h < hits.size(); ++h)
      {
        // The position found in pools[i] also selects the line, because lines[i] was filled in the
        // same order.
        const size_t of_charge = size_t(std::find_if(pools[i].begin(), pools[i].end(), [&](const ChanceScores& c) {
                                          return c.charge == chargeOf(hits[h]);
                                        }) - pools[i].begin());
        const double empirical = empiricalEValue(pools[i][of_charge], scores[h]);
        // Has to precede setScore, which replaces the value being saved.
        hits[h].setMetaValue(ENGINE_SCORE, hits[h].getScore());
        hits[h].setScore(eValue(lines[i][of_charge], slopes, scores[h], empirical));
      }
      identification.setScoreType("E-value");
      identification.setHigherScoreBetter(false);
      // Comes last so that ranks are assigned with the new scores and the reversed direction in
      // place.
      identification.assignRanks();
    }
  }
}
