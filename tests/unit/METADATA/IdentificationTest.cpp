// Hit order and ranks by score direction, and the "is set" states of identifications.
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <gtest/gtest.h>

using namespace Tarvex;

namespace
{
  std::vector<double> scores(const PeptideIdentification& id)
  {
    std::vector<double> result;
    for (const PeptideHit& hit : id.getHits()) result.push_back(hit.getScore());
    return result;
  }

  TEST(PeptideIdentification, RanksFollowTheScoreDirectionAndShareTies)
  {
    PeptideIdentification id;
    for (double score : {0.5, 0.01, 0.5, 2.0}) id.insertHit(PeptideHit(score, 0, 2, AASequence::fromString("PEPTIDE")));
    id.setHigherScoreBetter(false);
    // No sort() is called before the hits are read back, so assigning ranks must also put them in
    // order, here ascending because lower is better.
    id.assignRanks();
    EXPECT_EQ(scores(id), (std::vector<double>{0.01, 0.5, 0.5, 2.0}));
    std::vector<unsigned int> ranks;
    for (const PeptideHit& hit : id.getHits()) ranks.push_back(hit.getRank());
    // Both hits of 0.5 share rank 2 and use up two places, so 2.0 gets rank 4, not 3.
    EXPECT_EQ(ranks, (std::vector<unsigned int>{1, 2, 2, 4}));
    id.setHigherScoreBetter(true);
    id.sort();
    EXPECT_EQ(scores(id), (std::vector<double>{2.0, 0.5, 0.5, 0.01}));
  }

  TEST(PeptideIdentification, RTAndMZAreSetExplicitly)
  {
    PeptideIdentification id;
    EXPECT_TRUE(id.empty());
    EXPECT_FALSE(id.hasRT());
    id.setRT(0.0); // a real RT of 0 is set, not missing
    EXPECT_TRUE(id.hasRT());
    EXPECT_FALSE(id.empty());
    id.clearRT();
    EXPECT_FALSE(id.hasRT());
    // A meta value alone is enough to make an identification count as not empty, even with no hits
    // and no RT.
    id.setMetaValue("spectrum_reference", "scan=1");
    EXPECT_FALSE(id.empty());
    PeptideIdentification other;
    other.setMZ(500.0);
    other.clearMZ();
    // Equality with a fresh object shows that clearing leaves no trace of the 500.0.
    EXPECT_EQ(other, PeptideIdentification());
  }
}
