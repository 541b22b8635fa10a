// q-values by target-decoy competition against a brute-force computation of the definition.
#include <Tarvex/ANALYSIS/ID/TargetDecoyQValues.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Tarvex;

namespace
{
  // One scored match of a spectrum. A NaN score stands for a hit without a usable score.
  struct Hit
  {
    double score;
    bool decoy;
  };

  // The decoy state is carried by the accession prefix alone. The "target_decoy" meta value is
  // left unset because it would override the evidence.
  PeptideHit makeHit(const Hit& hit)
  {
    PeptideHit result(hit.score, 0, 2, AASequence::fromString("PEPTIDEK"));
    result.addPeptideEvidence(PeptideEvidence(hit.decoy ? "DECOY_sp|P1" : "sp|P1"));
    return result;
  }

  // Makes one identification for each spectrum, also for those without hits, so an index into the
  // file equals the index into spectra.
  std::vector<PeptideIdentification> makeFile(const std::vector<std::vector<Hit>>& spectra, bool higher_better = true)
  {
    std::vector<PeptideIdentification> file;
    for (const auto& hits : spectra)
    {
      PeptideIdentification id;
      id.setHigherScoreBetter(higher_better);
      for (const Hit& hit : hits) id.insertHit(makeHit(hit));
      file.push_back(id);
    }
    return file;
  }

  /// The definition, computed per match over all matches: the smallest D/T (1 without targets,
  /// at most 1) over every threshold at or below the match's own score.
  std::vector<double> bruteForce(const std::vector<double>& goodness, const std::vector<bool>& decoy)
  {
    // Cubic in the number of matches, which is fine for small tests. Trying only the matches' own
    // scores as thresholds is enough, because D and T change nowhere else.
    std::vector<double> q_values;
    for (size_t i = 0; i < goodness.size(); ++i)
    {
      double q = 1.0;
      for (size_t j = 0; j < goodness.size(); ++j)
      {
        // A threshold above the match's own score would exclude the match itself, so it has no
        // part in its minimum.
        if (goodness[j] > goodness[i]) continue;
        double d = 0, t = 0;
        for (size_t k = 0; k < goodness.size(); ++k)
        {
          if (goodness[k] >= goodness[j]) (decoy[k] ? d : t) += 1;
        }
        // With scores 9 T and 8 D the rate at 8 is 1 / 1. Without targets the quotient is
        // undefined and taken as 1, and more decoys than targets are capped at 1.
        q = std::min(q, t == 0 ? 1.0 : std::min(1.0, d / t));
      }
      q_values.push_back(q);
    }
    return q_values;
  }

  /// The best hit of each spectrum by brute force (a decoy among equals), then the definition.
  void expectMatchesBruteForce(const std::vector<std::vector<Hit>>& spectra, bool higher_better)
  {
    // These three lists run in parallel, one entry for each spectrum with a usable hit.
    // spectrum_of maps an entry back to its spectrum, since skipped spectra shift the positions.
    std::vector<double> goodness;
    std::vector<bool> decoy;
    std::vector<size_t> spectrum_of;
    for (size_t s = 0; s < spectra.size(); ++s)
    {
      double best = -std::numeric_limits<double>::infinity();
      bool best_decoy = false;
      bool any = false;
      for (const Hit& hit : spectra[s])
      {
        // Without this, a NaN in first place would become the best score, and no later hit could
        // replace it, as comparisons with NaN are false.
        if (std::isnan(hit.score)) continue;
        // Negating the score when lower is better lets the rest of the computation assume that
        // greater is better.
        double g = higher_better ? hit.score : -hit.score;
        if (!any || g > best)
        {
          best = g;
          best_decoy = hit.decoy;
          any = true;
        }
        else if (g == best && hit.decoy)
        {
          // Only the decoy flag changes on a tie, so a decoy wins regardless of whether it comes
          // before or after the equal target.
          best_decoy = true;
        }
      }
      if (!any) continue;
      goodness.push_back(best);
      decoy.push_back(best_decoy);
      spectrum_of.push_back(s);
    }
    const std::vector<double> expected = bruteForce(goodness, decoy);
    const std::vector<TargetDecoyMatch> matches = TargetDecoyQValues::compute(makeFile(spectra, higher_better));
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(matches.size(), expected.size());
    for (size_t i = 0; i < matches.size(); ++i)
    {
      EXPECT_EQ(matches[i].identification, spectrum_of[i]);
      EXPECT_EQ(matches[i].decoy, decoy[i]) << "spectrum " << spectrum_of[i];
      EXPECT_DOUBLE_EQ(matches[i].q_value, expected[i]) << "spectrum " << spectrum_of[i];
    }
  }

  TEST(TargetDecoyQValues, CraftedCasesMatchTheDefinition)
  {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
      const char* name;
      std::vector<std::vector<Hit>> spectra;
      std::vector<double> q_values;
    };
    // In "competition" the winners are 4 D, 7 T, 8 T and 6 T. The three targets rank above the
    // decoy and get 0, and the decoy gets 1 / 3. In "empty and unscored" just the last spectrum
    // gives a match: its NaN decoy is ignored and the target at 2 wins.
    const std::vector<Case> cases = {
        {"no decoys", {{{5, false}}, {{3, false}}, {{1, false}}}, {0, 0, 0}},
        {"all decoys", {{{5, true}}, {{3, true}}}, {1, 1}},
        // 9 T, 8 D, 7 T, 6 T, 5 D: rates 0, 1, 1/2, 1/3, 2/3; q takes the minimum below.
        {"ordered", {{{9, false}}, {{8, true}}, {{7, false}}, {{6, false}}, {{5, true}}}, {0, 1.0 / 3, 1.0 / 3, 1.0 / 3, 2.0 / 3}},
        // A target and a decoy of equal score count together: 1 D / 2 T at score 4.
        {"tie across spectra", {{{6, false}}, {{4, true}}, {{4, false}}}, {0, 0.5, 0.5}},
        // Within a spectrum the decoy wins a tie, and a target beats a worse decoy.
        {"competition", {{{4, false}, {4, true}}, {{7, false}, {3, true}}, {{8, false}}, {{2, true}, {6, false}}},
         {1.0 / 3, 0, 0, 0}},
        {"empty and unscored", {{}, {{nan, false}}, {{nan, true}, {2, false}}}, {0}},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      const std::vector<TargetDecoyMatch> matches = TargetDecoyQValues::compute(makeFile(c.spectra));
      ASSERT_EQ(matches.size(), c.q_values.size());
      for (size_t i = 0; i < matches.size(); ++i) EXPECT_DOUBLE_EQ(matches[i].q_value, c.q_values[i]) << i;
      // The worked values above also check the brute force itself, which the random test then
      // relies on.
      expectMatchesBruteForce(c.spectra, true);
    }
  }

  TEST(TargetDecoyQValues, RandomFilesWithManyTiesMatchBruteForceInEitherDirection)
  {
    // A constant seed, and plain remainders instead of library distributions, give the same files
    // on each run, so a failing round can be repeated.
    std::mt19937 random(20240517);
    for (int round = 0; round < 200; ++round)
    {
      std::vector<std::vector<Hit>> spectra(1 + random() % 30);
      for (auto& hits : spectra)
      {
        hits.resize(random() % 4);
        // Six possible scores for up to 30 spectra of 0 to 3 hits force many ties, within and
        // across spectra. About a third of the hits are decoys.
        for (Hit& hit : hits) hit = Hit{double(random() % 6), random() % 3 == 0};
      }
      SCOPED_TRACE(round);
      expectMatchesBruteForce(spectra, round % 2 == 0);
    }
  }

  TEST(TargetDecoyQValues, FilesAreRankedIndependently)
  {
    const auto strong = makeFile({{{9, false}}, {{8, false}}, {{1, true}}});
    const auto weak = makeFile({{{9, true}}, {{3, false}}});
    const auto strong_alone = TargetDecoyQValues::compute(strong);
    // The result is dropped on purpose: the call sits between two runs on the strong file to show
    // that nothing carries over.
    TargetDecoyQValues::compute(weak);
    const auto strong_again = TargetDecoyQValues::compute(strong);
    ASSERT_EQ(strong_alone.size(), strong_again.size());
    for (size_t i = 0; i < strong_alone.size(); ++i) EXPECT_EQ(strong_alone[i].q_value, strong_again[i].q_value);
    // Pooled, the weak file's decoy at 9 would spoil the strong file's targets.
    EXPECT_EQ(strong_alone[0].q_value, 0.0);

    const auto counts = TargetDecoyQValues::targetCounts(TargetDecoyQValues::compute(
        makeFile({{{9, false}}, {{8, true}}, {{7, false}}, {{6, false}}, {{5, true}}})));
    // The counts are cumulative and cover targets alone: one target at q = 0, three up to 1 / 3.
    // The decoy at 5 with q = 2 / 3 adds no target and so no entry.
    EXPECT_EQ(counts, (std::vector<std::pair<double, size_t>>{{0.0, 1}, {1.0 / 3, 3}}));
  }

  TEST(TargetDecoyQValues, DecoyRule)
  {
    // The same hit is extended step by step, so the order of the checks matters.
    PeptideHit hit(1.0, 1, 2, AASequence::fromString("PEPTIDEK"));
    EXPECT_FALSE(TargetDecoyQValues::isDecoy(hit)); // no evidence, no meta value
    hit.addPeptideEvidence(PeptideEvidence("DECOY_P1"));
    EXPECT_TRUE(TargetDecoyQValues::isDecoy(hit));
    // One target protein among the evidence is enough to make the hit a target.
    hit.addPeptideEvidence(PeptideEvidence("P2"));
    EXPECT_FALSE(TargetDecoyQValues::isDecoy(hit)); // also in a target protein
    hit.setMetaValue("target_decoy", "decoy");
    EXPECT_TRUE(TargetDecoyQValues::isDecoy(hit)); // the meta value decides
    // A peptide found in both kinds of protein counts as a target, as it does by evidence.
    hit.setMetaValue("target_decoy", "target+decoy");
    EXPECT_FALSE(TargetDecoyQValues::isDecoy(hit));
  }

  TEST(TargetDecoyQValues, RefusesMixedScoreDirections)
  {
    // The identifications with hits disagree on the direction: the first says higher is better,
    // the last says lower. Ranking them together would have no meaning.
    auto file = makeFile({{{1, false}}, {}});
    file.push_back(makeFile({{{2, false}}}, false)[0]);
    EXPECT_THROW(TargetDecoyQValues::compute(file), Exception::InvalidValue);
    file[1].setHigherScoreBetter(false); // an identification without hits has no say
    file[2].setHigherScoreBetter(true);
    EXPECT_NO_THROW(TargetDecoyQValues::compute(file));
  }
}
