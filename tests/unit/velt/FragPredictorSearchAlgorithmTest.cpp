// The search program's own steps: the tryptic test, the candidates of a precursor and the cut of
// the hit lists.
#include "FragPredictorSearchAlgorithm.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using namespace Tarvex::FragPredictorSearchAlgorithm;

namespace
{
  TEST(FragPredictorSearchAlgorithm, TrypticTestCountsCleavageSitesBeforeTheLastResidue)
  {
    const std::vector<std::pair<String, bool>> cases{
        {"PEPTIDEKR", true},  // K before R counts, the final R does not
        {"AKAKAR", false},    // two sites
        {"AKPAR", true},      // K before P is no site
        {"PEPTIDER", true},
        {"", true},
        {String(39, 'A'), true},
        {String(40, 'A'), false},
        {String(38, 'A') + "K", true},
    };
    for (const auto& [sequence, expected] : cases) EXPECT_EQ(isTrypticCandidate(sequence), expected) << sequence;
  }

  TEST(FragPredictorSearchAlgorithm, CandidatesAreTrypticAndTakeTheHighestChargeTheyWereFoundUnder)
  {
    Tarvex::Test::TempDirectory directory;
    SuffixArrayPeptideFinder finder(directory.write("db.txt", "SAMPLER 1 1\nAKAKAR 1 1\n"), "trypticCompressed",
                                    WeightWrapper::AVERAGE);
    // Charge 1 asks for m - 1, the mass of SAMPLER; the tolerance reaches 2m - 2 from there.
    const double mz = AASequence::fromString("SAMPLER").getMonoWeight() + 1.0;
    finder.setTolerance(mz);
    const CandidateTable table = candidateTable(finder, {mz});
    const auto candidates = candidatesOf(finder, table, mz);
    ASSERT_EQ(candidates.size(), 1u); // AKAKAR has two sites
    EXPECT_EQ(candidates[0].sequence, "SAMPLER");
    EXPECT_EQ(candidates[0].charge, 2u);
    EXPECT_EQ(finder.getSequence(SuffixArrayPeptideFinder::PeptideIndex(candidates[0].key)), "SAMPLER");
    EXPECT_TRUE(candidatesOf(finder, table, mz + 50.0).empty()); // a precursor the table was not asked for
  }

  TEST(FragPredictorSearchAlgorithm, KeepsTheBestHitsOfEachCharge)
  {
    FragPredictorSearch::Result result;
    for (int i = 0; i < 30; ++i) result.hits.push_back({size_t(i), unsigned(1 + i % 3), 30.0 - i});
    const SpectrumOutcome outcome = outcomeOf(result, 30, 4);
    ASSERT_EQ(outcome.hits.size(), 12u);
    std::map<unsigned int, int> per_charge;
    for (size_t h = 0; h < outcome.hits.size(); ++h)
    {
      ++per_charge[outcome.hits[h].charge];
      if (h > 0) EXPECT_GT(outcome.hits[h - 1].score, outcome.hits[h].score);
    }
    EXPECT_EQ(per_charge, (std::map<unsigned int, int>{{1, 4}, {2, 4}, {3, 4}}));
    EXPECT_EQ(outcome.candidates, 30u);
  }
}
