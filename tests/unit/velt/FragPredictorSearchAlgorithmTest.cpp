// The search program's own steps: the tryptic test, the candidates of a precursor, evidences and
// the cut of the hit lists.
#include "FragPredictorSearchAlgorithm.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using namespace Tarvex::FragPredictorSearchAlgorithm;

namespace
{
  // Fills the accessions and the sequence and leaves the candidate's last string empty. Several
  // accessions go into one string, separated by spaces.
  SuffixArrayPeptideFinder::Candidate candidate(const String& sequence, const String& accessions = "")
  {
    return {{accessions, sequence}, String()};
  }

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

  TEST(FragPredictorSearchAlgorithm, CandidateMapKeepsTrypticSequencesAtTheHighestCharge)
  {
    const double mz = 500.0;
    CandidateTable table;
    // The table is keyed by candidateMass, so lookups only match when they compute the key with
    // the same function and m/z.
    table[candidateMass(mz, 1)] = {candidate("SAMPLER"), candidate("AKAKAR")};
    table[candidateMass(mz, 2)] = {candidate("SAMPLER"), candidate("PEPTIDEK")};
    // 1497 is (500 - 1) * 3; charges 1 and 2 give 499 and 998 in the same way.
    EXPECT_DOUBLE_EQ(candidateMass(mz, 3), 1497.0);
    // SAMPLER occurs at charges 1 and 2 and keeps 2. AKAKAR is dropped for its two inner sites.
    const std::map<String, unsigned int> expected{{"PEPTIDEK", 2}, {"SAMPLER", 2}};
    EXPECT_EQ(candidateMap(table, mz), expected);
    EXPECT_TRUE(candidateMap(table, 600.0).empty());
  }

  TEST(FragPredictorSearchAlgorithm, HitsGetAnEvidencePerProteinOfTheirSequence)
  {
    const double mz = 500.0;
    CandidateTable table;
    // PEPTIDEK is listed at two charges with P1 in both, so its accessions have to be merged
    // across charges, sorted and stripped of repeats.
    table[candidateMass(mz, 2)] = {candidate("PEPTIDEK", "P1 DECOY_P2")};
    table[candidateMass(mz, 3)] = {candidate("PEPTIDEK", "P1 P3"), candidate("SAMPLER")};
    PeptideIdentification identification;
    identification.insertHit(PeptideHit(1.0, 1, 3, AASequence::fromString("PEPTIDEK")));
    identification.insertHit(PeptideHit(0.5, 2, 3, AASequence::fromString("SAMPLER")));
    EXPECT_EQ(addPeptideEvidences(table, mz, identification), (StringList{"DECOY_P2", "P1", "P3"}));
    StringList accessions;
    for (const auto& evidence : identification.getHits()[0].getPeptideEvidences()) accessions.push_back(evidence.getProteinAccession());
    EXPECT_EQ(accessions, (StringList{"DECOY_P2", "P1", "P3"}));
    // SAMPLER has an empty accession string, which must not turn into an evidence with an empty
    // name.
    EXPECT_TRUE(identification.getHits()[1].getPeptideEvidences().empty());
  }

  TEST(FragPredictorSearchAlgorithm, KeepsTheFirstHitsInTheirOrder)
  {
    PeptideIdentification many, few;
    // The scores cycle through 0 to 6, so the list is unsorted and any sorting before the cut
    // would show up below.
    for (int i = 0; i < 35; ++i) many.insertHit(PeptideHit(double(i % 7), 0, 2, AASequence::fromString("PEPTIDEK")));
    few.insertHit(PeptideHit(1.0, 1, 2, AASequence::fromString("SAMPLER")));
    // The vector holds copies, which leaves `many` untouched as the reference.
    std::vector<PeptideIdentification> identifications{many, few};
    keepBestHits(identifications, 20);
    ASSERT_EQ(identifications[0].getHits().size(), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(identifications[0].getHits()[i].getScore(), many.getHits()[i].getScore());
    EXPECT_EQ(identifications[1].getHits().size(), 1u);
  }
}
