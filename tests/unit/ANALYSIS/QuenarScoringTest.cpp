// E-values from the tails of the chance scores of each spectrum and charge.
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  /// n scores whose survival function is exp(-rate * (x - shift)): the exponential's quantiles.
  std::vector<double> exponentialScores(size_t n, double rate, double shift = 0.0)
  {
    std::vector<double> scores;
    for (size_t i = 0; i < n; ++i) scores.push_back(shift - std::log(1.0 - (i + 0.5) / double(n)) / rate);
    return scores;
  }

  PeptideIdentification identification(const std::vector<double>& scores, bool higher_better = true)
  {
    PeptideIdentification id;
    id.setHigherScoreBetter(higher_better);
    for (size_t i = 0; i < scores.size(); ++i)
    {
      id.insertHit(PeptideHit(scores[i], 0, 2, AASequence::fromString(i % 2 ? "PEPTIDEK" : "SAMPLER")));
    }
    return id;
  }

  /// The chance scores of one spectrum and charge: the highest 200 of an exponential pool of 2000.
  QuenarScoring::ChanceScores chance(unsigned int charge, size_t candidates, double rate = 1.0, double shift = 0.0)
  {
    QuenarScoring::ChanceScores pool;
    pool.charge = charge;
    pool.candidates = candidates;
    pool.pool = 2000;
    const std::vector<double> scores = exponentialScores(2000, rate, shift);
    for (size_t i = 1800; i < scores.size(); ++i) pool.tail.push_back(float(scores[i]));
    return pool;
  }

  QuenarScoring scoring(int local)
  {
    QuenarScoring scoring;
    Param param = scoring.getParameters();
    param.setValue("use_local_scoring", local);
    scoring.setParameters(param);
    return scoring;
  }

  /// The E-values of (score, charge) against the chance scores of spectra[0] and the slopes of all.
  std::vector<double> eValues(const QuenarScoring& scoring, const std::vector<std::vector<QuenarScoring::ChanceScores>>& spectra,
                              const std::vector<std::pair<double, unsigned int>>& hits)
  {
    std::vector<std::vector<QuenarScoring::TailLine>> lines;
    std::vector<const QuenarScoring::TailLine*> all;
    for (const auto& spectrum : spectra)
    {
      lines.emplace_back();
      for (const auto& pool : spectrum) lines.back().push_back(scoring.tailLine(pool));
    }
    for (const auto& spectrum : lines)
    {
      for (const auto& line : spectrum) all.push_back(&line);
    }
    const QuenarScoring::ChargeSlopes slopes = scoring.fitSlopes(all);
    std::vector<double> e_values;
    for (const auto& [score, charge] : hits)
    {
      size_t of_charge = 0;
      while (of_charge < spectra[0].size() && spectra[0][of_charge].charge != charge) ++of_charge;
      if (of_charge == spectra[0].size())
      {
        e_values.push_back(scoring.eValue(QuenarScoring::TailLine(), slopes, score, 1.0));
        continue;
      }
      const double empirical = QuenarScoring::empiricalEValue(spectra[0][of_charge], score);
      e_values.push_back(scoring.eValue(lines[0][of_charge], slopes, score, empirical));
    }
    return e_values;
  }

  TEST(QuenarScoring, EValuesOfAnExponentialTailAndOfEachCharge)
  {
    // Charge-3 chance scores run 3 higher: a charge-3 score of 8 is as likely by chance as a
    // charge-2 score of 5, and the charge-3 pool scored four times the candidates.
    std::vector<std::vector<QuenarScoring::ChanceScores>> spectra;
    for (int s = 0; s < 20; ++s) spectra.push_back({chance(2, 1000), chance(3, 4000, 1.0, 3.0)});
    for (int local : {0, 1})
    {
      const QuenarScoring scoring = ::scoring(local);
      const QuenarScoring::TailLine line = scoring.tailLine(spectra[0][0]);
      EXPECT_NEAR(line.ownSlope(), -1.0 / std::log(10.0), 0.05 / std::log(10.0)) << local;
      const std::vector<double> e = eValues(scoring, spectra, {{5.0, 2}, {8.0, 3}, {1e6, 2}, {5.0, 4}});
      EXPECT_NEAR(e[0], 1000.0 * std::exp(-5.0), 0.2 * 1000.0 * std::exp(-5.0)) << local;
      EXPECT_NEAR(e[1] / e[0], 4.0, 0.8) << local;
      EXPECT_GT(e[2], 0.0) << local; // far beyond any fit, still not 0
      EXPECT_LT(e[2], 1e-200) << local;
      EXPECT_EQ(e[3], 1.0) << local;  // a charge without chance scores
    }
  }

  TEST(QuenarScoring, EachSpectrumKeepsItsOwnLevelAndLocalScoringItsOwnSlope)
  {
    // Spectrum 0 has chance scores that run 5 higher than the others', spectrum 1 a tail that
    // falls three times as fast.
    std::vector<std::vector<QuenarScoring::ChanceScores>> spectra{{chance(2, 1000, 1.0, 5.0)}, {chance(2, 1000, 3.0)}};
    for (int s = 0; s < 20; ++s) spectra.push_back({chance(2, 1000)});
    std::vector<std::vector<QuenarScoring::ChanceScores>> steep{spectra[1]};
    steep.insert(steep.end(), spectra.begin() + 2, spectra.end());
    for (int local : {0, 1})
    {
      const QuenarScoring scoring = ::scoring(local);
      const double shifted = eValues(scoring, spectra, {{10.0, 2}})[0];
      EXPECT_NEAR(shifted, 1000.0 * std::exp(-5.0), 0.2 * 1000.0 * std::exp(-5.0)) << local;
    }
    // The common slope of the charge is nearly the others'; the steep tail's own slope gives a
    // score of 5 far less chance, and within its tail the chance of its own distribution.
    const double global = eValues(::scoring(0), steep, {{5.0, 2}})[0];
    const double local = eValues(::scoring(1), steep, {{5.0, 2}})[0];
    EXPECT_GT(global, 1e3 * local);
    const double within = eValues(::scoring(1), steep, {{2.0, 2}})[0];
    EXPECT_NEAR(within, 1000.0 * std::exp(-6.0), 0.2 * 1000.0 * std::exp(-6.0));
  }

  TEST(QuenarScoring, RescoresHitsAsEValuesBestFirst)
  {
    QuenarScoring scoring;
    std::vector<PeptideIdentification> ids;
    for (int spectrum = 0; spectrum < 20; ++spectrum) ids.push_back(identification(exponentialScores(50, 1.0)));
    std::vector<double> with_match = exponentialScores(50, 1.0);
    with_match.insert(with_match.begin(), {0.2, 12.0, std::numeric_limits<double>::quiet_NaN()});
    ids[3] = identification(with_match);
    ids.push_back(identification({0.5, 7.0}, false)); // lower is better: 0.5 is its best hit
    scoring.getScores(ids);

    for (const PeptideIdentification& id : ids)
    {
      EXPECT_EQ(id.getScoreType(), "E-value");
      EXPECT_FALSE(id.isHigherScoreBetter());
      // Ranked by E-value; the lowest scores all reach E = candidates and share a rank.
      const std::vector<PeptideHit>& ranked = id.getHits();
      if (!ranked.empty())
      {
        EXPECT_EQ(ranked[0].getRank(), 1u);
      }
      for (size_t h = 1; h < ranked.size(); ++h)
      {
        EXPECT_LE(ranked[h - 1].getScore(), ranked[h].getScore());
        EXPECT_EQ(ranked[h - 1].getRank() < ranked[h].getRank(), ranked[h - 1].getScore() < ranked[h].getScore()) << h;
      }
    }
    const std::vector<PeptideHit>& hits = ids[3].getHits();
    EXPECT_EQ(double(hits[0].getMetaValue("quenar_score")), 12.0);
    EXPECT_LT(hits[0].getScore(), 1e-2);
    EXPECT_EQ(hits.back().getScore(), 52.0); // not a number: the number of scored candidates
    // Two hits are too few for a line: the share of the other's scores at least as good.
    EXPECT_EQ(double(ids.back().getHits()[0].getMetaValue("quenar_score")), 0.5);
    EXPECT_DOUBLE_EQ(ids.back().getHits()[0].getScore(), 2.0 * 1.0 / 2.0);
  }

  TEST(QuenarScoring, BestHitsStayOutOfTheChanceDistribution)
  {
    // Every spectrum's best hit far above its other candidates: were the best hits fitted too,
    // they would make up the tail and the E-values of right and chance matches would blur.
    std::vector<PeptideIdentification> ids;
    for (int spectrum = 0; spectrum < 30; ++spectrum)
    {
      std::vector<double> scores = exponentialScores(90, 1.0);
      scores.push_back(12.0 + 0.1 * spectrum);
      ids.push_back(identification(scores));
    }
    QuenarScoring().getScores(ids);
    for (const PeptideIdentification& id : ids)
    {
      EXPECT_LT(id.getHits()[0].getScore(), 1e-2);
      EXPECT_GT(id.getHits()[1].getScore(), 1e-1);
    }
  }

  TEST(QuenarScoring, DegenerateTailsAndParameters)
  {
    const QuenarScoring scoring;
    QuenarScoring::ChanceScores equal;
    equal.charge = 2;
    equal.candidates = 30;
    equal.pool = 30;
    equal.tail.assign(30, 3.0f);
    const QuenarScoring::TailLine line = scoring.tailLine(equal);
    EXPECT_TRUE(std::isnan(line.ownSlope()));
    EXPECT_EQ(scoring.fitSlopes({&line}).count(2), 0u);
    // No falling line: the empirical share, never 0.
    EXPECT_DOUBLE_EQ(scoring.eValue(line, {}, 4.0, QuenarScoring::empiricalEValue(equal, 4.0)), 30.0 / 31.0);
    EXPECT_EQ(QuenarScoring::empiricalEValue(equal, 3.0), 30.0);
    EXPECT_EQ(QuenarScoring::empiricalEValue(QuenarScoring::ChanceScores(), 1.0), 1.0);

    Param param = scoring.getParameters();
    param.setValue("survival_function_bin_size", 1);
    QuenarScoring refusing;
    EXPECT_THROW(refusing.setParameters(param), Exception::InvalidParameter);
    param = scoring.getParameters();
    param.setValue("local_linear_fitting_threshold", 1.5);
    EXPECT_THROW(refusing.setParameters(param), Exception::InvalidParameter);
  }
}
