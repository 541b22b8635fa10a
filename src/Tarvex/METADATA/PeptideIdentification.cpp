/*
 * Orders the hits of one identification from best to worst score, in the direction set by
 * higher_score_better_, and ranks them.
 */
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <algorithm>

namespace Tarvex
{
  bool PeptideIdentification::empty() const
  {
    return hits_.empty() && !has_rt_ && !has_mz_ && identifier_.empty() && score_type_.empty() && isMetaEmpty();
  }

  void PeptideIdentification::sort()
  {
    if (higher_score_better_)
      std::stable_sort(hits_.begin(), hits_.end(), [](const PeptideHit& a, const PeptideHit& b) { return a.getScore() > b.getScore(); });
    else
      std::stable_sort(hits_.begin(), hits_.end(), [](const PeptideHit& a, const PeptideHit& b) { return a.getScore() < b.getScore(); });
  }

  // Equal scores share a rank and the next one skips ahead: scores 9, 7, 7, 5 get ranks 1, 2, 2,
  // 4.
  void PeptideIdentification::assignRanks()
  {
    sort();
    unsigned int rank = 0;
    for (size_t i = 0; i < hits_.size(); ++i)
    {
      if (i == 0 || hits_[i].getScore() != hits_[i - 1].getScore()) rank = static_cast<unsigned int>(i + 1);
      hits_[i].setRank(rank);
    }
  }
}
