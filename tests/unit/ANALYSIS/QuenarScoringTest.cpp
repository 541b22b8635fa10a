// E-values from the tail of a score distribution.
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  /// n scores whose survival function is exp(-rate * x): the exponential's quantiles.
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

  TEST(QuenarScoring, FitsTheTailOfAnExponentialDistribution)
  {
    QuenarScoring scoring;
    const double rate = 2.0;
    const std::vector<double> scores = exponentialScores(20000, rate);
    const QuenarScoring::SurvivalFit fit = scoring.fitSurvival(scores, 0.1);
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(fit.slope, -rate / std::log(10.0), 0.05 * rate / std::log(10.0));
    // E-value of a score x among n: about n * exp(-rate * x).
    const std::vector<double> e_values = scoring.getEValues({scores.back(), 2.0, 0.5});
    const std::vector<double> with_all = [&] {
      std::vector<double> all = scores;
      all.push_back(2.0);
      return scoring.getEValues(all);
    }();
    EXPECT_NEAR(with_all.back() / 20001.0, std::exp(-rate * 2.0), 0.2 * std::exp(-rate * 2.0));
    EXPECT_GT(e_values[2], e_values[1]);
    EXPECT_GT(e_values[1], e_values[0]);
  }

  TEST(QuenarScoring, RescoresHitsAsEValuesBestFirst)
  {
    QuenarScoring scoring;
    std::vector<PeptideIdentification> ids;
    for (int spectrum = 0; spectrum < 20; ++spectrum) ids.push_back(identification(exponentialScores(50, 1.0)));
    ids[3] = identification({0.2, 9.0, 1.0, std::numeric_limits<double>::quiet_NaN()});
    ids.push_back(identification({0.5, 7.0}, false)); // lower is better: 0.5 is its best hit
    scoring.getScores(ids);

    for (const PeptideIdentification& id : ids)
    {
      EXPECT_EQ(id.getScoreType(), "E-value");
      EXPECT_FALSE(id.isHigherScoreBetter());
      for (size_t h = 1; h < id.getHits().size(); ++h)
      {
        EXPECT_LE(id.getHits()[h - 1].getScore(), id.getHits()[h].getScore());
        EXPECT_EQ(id.getHits()[h - 1].getRank(), h);
      }
    }
    const std::vector<PeptideHit>& hits = ids[3].getHits();
    EXPECT_EQ(double(hits[0].getMetaValue("quenar_score")), 9.0);
    EXPECT_LT(hits[0].getScore(), 0.01);
    EXPECT_EQ(hits.back().getScore(), 3.0); // not a number: the number of scored candidates
    EXPECT_EQ(double(ids.back().getHits()[0].getMetaValue("quenar_score")), 0.5);
  }

  TEST(QuenarScoring, LocalScoringFitsEachSpectrumWithEnoughScores)
  {
    std::vector<PeptideIdentification> ids;
    for (int spectrum = 0; spectrum < 10; ++spectrum) ids.push_back(identification(exponentialScores(100, 1.0)));
    ids.push_back(identification(exponentialScores(100, 1.0, 5.0))); // the same shape, shifted up
    ids.push_back(identification({6.0, 1.0}));                     // too few scores for a fit of its own
    auto rescored = [&](int local) {
      QuenarScoring scoring;
      Param param = scoring.getParameters();
      param.setValue("use_local_scoring", local);
      scoring.setParameters(param);
      std::vector<PeptideIdentification> copy = ids;
      scoring.getScores(copy);
      return copy;
    };
    const auto global = rescored(0);
    const auto local = rescored(1);
    // Globally the shifted spectrum's best hit looks far better than on its own terms.
    EXPECT_LT(global[10].getHits()[0].getScore() * 3.0, local[10].getHits()[0].getScore());
    EXPECT_NEAR(local[10].getHits()[0].getScore(), local[0].getHits()[0].getScore(),
                1e-6 * local[0].getHits()[0].getScore());
    EXPECT_EQ(global[11].getHits()[0].getScore(), local[11].getHits()[0].getScore());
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
      EXPECT_LT(id.getHits()[0].getScore(), 1e-3);
      EXPECT_GT(id.getHits()[1].getScore(), 1e-2);
    }
  }

  /// The chance scores of one spectrum and charge: the tail of an exponential pool.
  QuenarScoring::ChanceScores chance(unsigned int charge, size_t candidates, double shift)
  {
    QuenarScoring::ChanceScores pool;
    pool.charge = charge;
    pool.candidates = candidates;
    pool.pool = 1000;
    const std::vector<double> scores = exponentialScores(1000, 1.0, shift);
    for (size_t i = 900; i < scores.size(); ++i) pool.tail.push_back(float(scores[i]));
    return pool;
  }

  TEST(QuenarScoring, EValuesCountTheCandidatesOfTheirChargeAgainstTheChanceScoresOfThatCharge)
  {
    // Charge-3 chance scores run 3 higher: a charge-3 score of 8 is as likely by chance as a
    // charge-2 score of 5.
    std::vector<std::vector<QuenarScoring::ChanceScores>> spectra;
    for (int s = 0; s < 20; ++s) spectra.push_back({chance(2, 1000, 0.0), chance(3, 4000, 3.0)});
    std::vector<const QuenarScoring::ChanceScores*> pools;
    for (const auto& spectrum : spectra)
    {
      for (const auto& pool : spectrum) pools.push_back(&pool);
    }
    for (int local : {0, 1})
    {
      QuenarScoring scoring;
      Param param = scoring.getParameters();
      param.setValue("use_local_scoring", local);
      scoring.setParameters(param);
      const QuenarScoring::ChargeFits fits = scoring.fitCharges(pools);
      const std::vector<double> e = scoring.getEValues({{5.0, 2}, {8.0, 3}, {1e6, 2}, {5.0, 4}}, spectra[0], fits);
      EXPECT_NEAR(e[0], 1000.0 * std::exp(-5.0), 0.3 * 1000.0 * std::exp(-5.0)) << local;
      EXPECT_NEAR(e[1] / e[0], 4.0, 1.2) << local; // four times the candidates, same chance
      EXPECT_GT(e[2], 0.0) << local;             // far beyond any fit, still not 0
      EXPECT_LT(e[2], 1e-200) << local;
      EXPECT_EQ(e[3], 1.0) << local;              // a charge without chance scores
    }
  }

  TEST(QuenarScoring, DegenerateDistributionsAndParameters)
  {
    QuenarScoring scoring;
    EXPECT_EQ(scoring.getEValues({3.0, 3.0, 3.0}), (std::vector<double>{3.0, 3.0, 3.0}));
    EXPECT_EQ(scoring.getEValues({1.0}), (std::vector<double>{1.0}));
    EXPECT_TRUE(scoring.getEValues({}).empty());
    Param param = scoring.getParameters();
    param.setValue("survival_function_bin_size", 1);
    EXPECT_THROW(scoring.setParameters(param), Exception::InvalidParameter);
    param = scoring.getParameters();
    param.setValue("local_linear_fitting_threshold", 1.5);
    EXPECT_THROW(scoring.setParameters(param), Exception::InvalidParameter);
  }
}
