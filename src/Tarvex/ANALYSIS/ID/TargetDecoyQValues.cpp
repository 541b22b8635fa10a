/*
 * Ranks peptide identifications by their best hit and gives each a q-value from the ratio of
 * decoys to targets. compute checks that all scores point the same way, reduces each
 * identification to one match, and works on keys where larger is better, so the ranking code needs
 * no case for the score direction. Only an index vector is sorted, so the matches come back in
 * input order. targetCounts then condenses such a list, in whatever order, into the number of
 * targets accepted at each q-value.
 */
#include <Tarvex/ANALYSIS/ID/TargetDecoyQValues.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    /// Higher is better for the key, whatever the score direction.
    double goodness(double score, bool higher_score_better) { return higher_score_better ? score : -score; }

    /// The best hit with a numeric score (a decoy among equals), or false when there is none.
    bool bestHit(const PeptideIdentification& identification, TargetDecoyMatch& match)
    {
      bool found = false;
      double best = 0.0;
      const std::vector<PeptideHit>& hits = identification.getHits();
      for (size_t h = 0; h < hits.size(); ++h)
      {
        // A NaN taken as the first hit would stay the best, because no later key compares greater
        // than or equal to it.
        if (std::isnan(hits[h].getScore())) continue;
        const double key = goodness(hits[h].getScore(), identification.isHigherScoreBetter());
        const bool decoy = TargetDecoyQValues::isDecoy(hits[h]);
        // An equal key replaces the best only where it turns a target into a decoy, so ties count
        // against the targets.
        if (!found || key > best || (key == best && decoy && !match.decoy))
        {
          found = true;
          best = key;
          match.hit = h;
          match.score = hits[h].getScore();
          match.decoy = decoy;
        }
      }
      return found;
    }

    void checkOneDirection(const std::vector<PeptideIdentification>& identifications)
    {
      const PeptideIdentification* first = nullptr;
      for (const PeptideIdentification& identification : identifications)
      {
        // Without hits there is no score to rank, so the direction flag of such an identification
        // may differ.
        if (identification.getHits().empty()) continue;
        if (first == nullptr) first = &identification;
        if (identification.isHigherScoreBetter() != first->isHigherScoreBetter())
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        "the identifications disagree on whether a higher score is better, so "
                                        "their scores cannot be ranked together");
        }
      }
    }
  }

  bool TargetDecoyQValues::isDecoy(const PeptideHit& hit) { return hit.isDecoy(); }

  std::vector<TargetDecoyMatch> TargetDecoyQValues::compute(const std::vector<PeptideIdentification>& identifications)
  {
    checkOneDirection(identifications);
    std::vector<TargetDecoyMatch> matches;
    std::vector<double> keys;
    for (size_t i = 0; i < identifications.size(); ++i)
    {
      TargetDecoyMatch match;
      match.identification = i;
      // Identifications without a numeric score get no match, so positions in matches can differ
      // from those in the input; match.identification keeps the link. keys must grow in step with
      // matches.
      if (!bestHit(identifications[i], match)) continue;
      matches.push_back(match);
      keys.push_back(goodness(match.score, identifications[i].isHigherScoreBetter()));
    }

    std::vector<size_t> order(matches.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });

    // Rates per group of equal keys, best group first.
    std::vector<std::pair<size_t, size_t>> groups; // [begin, end) in order
    std::vector<double> rates;
    // Both counts run on across the groups, so each rate covers everything ranked at or above its
    // group.
    size_t decoys = 0;
    size_t targets = 0;
    for (size_t begin = 0; begin < order.size();)
    {
      size_t end = begin;
      for (; end < order.size() && keys[order[end]] == keys[order[begin]]; ++end)
      {
        (matches[order[end]].decoy ? decoys : targets) += 1;
      }
      groups.emplace_back(begin, end);
      // With no target so far the rate is set to 1 instead of dividing by zero.
      rates.push_back(targets == 0 ? 1.0 : std::min(1.0, double(decoys) / double(targets)));
      begin = end;
    }
    double q_value = 1.0;
    for (size_t g = groups.size(); g-- > 0;)
    {
      // Going from the worst group to the best, the running minimum keeps q-values from falling as
      // keys get worse. Target, target, decoy, target have rates 0, 0, 1/2, 1/3 and get q-values
      // 0, 0, 1/3, 1/3.
      q_value = std::min(q_value, rates[g]);
      for (size_t k = groups[g].first; k < groups[g].second; ++k) matches[order[k]].q_value = q_value;
    }
    return matches;
  }

  std::vector<std::pair<double, size_t>> TargetDecoyQValues::targetCounts(const std::vector<TargetDecoyMatch>& matches)
  {
    std::vector<double> q_values;
    for (const TargetDecoyMatch& match : matches)
    {
      if (!match.decoy) q_values.push_back(match.q_value);
    }
    std::sort(q_values.begin(), q_values.end());
    std::vector<std::pair<double, size_t>> counts;
    for (size_t i = 0; i < q_values.size(); ++i)
    {
      // Only the last of a run of equal q-values is recorded, with its rank as the count: 0, 0,
      // 0.25 gives (0, 2) and (0.25, 3).
      if (i + 1 == q_values.size() || q_values[i + 1] != q_values[i]) counts.emplace_back(q_values[i], i + 1);
    }
    return counts;
  }
}
