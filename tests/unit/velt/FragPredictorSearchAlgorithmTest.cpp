// The search program's own steps: the tryptic test, the candidates of a precursor, the cut of
// the hit lists and their E-values.
#include "FragPredictorSearchAlgorithm.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using namespace Tarvex::FragPredictorSearchAlgorithm;

namespace
{
  TEST(FragPredictorSearchAlgorithm, TrypticTestCountsCleavageSitesBeforeTheLastResidue)
  {
    // At most one inner cleavage site is accepted, and fewer than 40 residues: 39 pass, 40 fail.
    // In AKAKAR both K count as sites, while the final R never does.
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

  TEST(FragPredictorSearchAlgorithm, KeepsTheBestHitsOfEachChargeAndRanksThemByEValue)
  {
    // Charge 3 scored 300 times the candidates of charges 1 and 2 against the same chance
    // scores: its hits get E-values 300 times as large and fall behind.
    FragPredictorSearch::Result result;
    for (int i = 0; i < 30; ++i) result.hits.push_back({size_t(i), unsigned(1 + i % 3), 30.0 - i});
    for (unsigned int charge : {1u, 2u, 3u})
    {
      QuenarScoring::ChanceScores chance;
      chance.charge = charge;
      chance.candidates = charge == 3 ? 30000 : 100;
      chance.pool = 1000;
      for (int k = 0; k < 200; ++k) chance.tail.push_back(float(20.0 - 0.1 * k));
      result.chance.push_back(chance);
    }
    const QuenarScoring scoring;
    std::vector<SpectrumOutcome> outcomes{outcomeOf(result, 30, 4, scoring)};
    const SpectrumOutcome& outcome = outcomes[0];
    ASSERT_EQ(outcome.hits.size(), 12u);
    std::map<unsigned int, int> per_charge;
    for (const SpectrumOutcome::Hit& hit : outcome.hits) ++per_charge[hit.found.charge];
    EXPECT_EQ(per_charge, (std::map<unsigned int, int>{{1, 4}, {2, 4}, {3, 4}}));
    EXPECT_EQ(outcome.lines.size(), 3u);

    assignEValues(outcomes, scoring);
    ASSERT_EQ(outcomes[0].e_values.size(), 12u);
    for (size_t h = 1; h < 12; ++h) EXPECT_LE(outcomes[0].e_values[h - 1], outcomes[0].e_values[h]);
    for (size_t h = 0; h < 8; ++h) EXPECT_NE(outcomes[0].hits[h].found.charge, 3u) << h;
    EXPECT_TRUE(outcomes[0].lines.empty());
  }
}
