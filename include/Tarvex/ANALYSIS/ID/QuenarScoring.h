#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <map>
#include <vector>

namespace Tarvex
{
  /// E-values of search scores from the distribution of chance scores.
  ///
  /// For every spectrum and precursor charge the search reports its chance scores
  /// (ChanceScores): how many candidates it scored at that charge, and the highest scores of
  /// its pool of chance matches (every candidate but the best, and the shuffles it scored
  /// beside them) with the size of that pool. The share of the pool's scores at least x is the
  /// survival function S(x); it is sampled at the lower edges of "survival_function_bin_size"
  /// equal-width bins between the lowest and the highest chance score it knows completely, and
  /// its tail, the edges where S is at most the fitting threshold, is fitted by a straight line
  /// log10 S(x) = a + b x (least squares; the two highest edges when fewer lie in the tail).
  ///
  /// The E-value of a hit of score x at charge z is n_z * min(1, 10^(a + b x)), with n_z the
  /// candidates scored for its spectrum at that charge: the number of chance matches expected
  /// to score x or better. Where no falling line fits (too few or equal scores) the share
  /// (k + 1) / (N + 1) of the k pool scores at least x in a pool of N stands in. An E-value is
  /// never 0: the line is read no lower than 1e-300.
  ///
  /// Global scoring fits one line per precursor charge over the pools of all spectra
  /// ("global_linear_fitting_threshold"), so that the scores of charges with twice the ions do
  /// not meet the chance distribution of another; with "use_local_scoring" each spectrum and
  /// charge is fitted on its own ("local_linear_fitting_threshold") when its tail holds at
  /// least as many scores as there are bins and a line fits, and takes the global fit of its
  /// charge otherwise. Scores are read in the direction of their identification; the model
  /// that produced them plays no part.
  class QuenarScoring : public DefaultParamHandler
  {
  public:
    /// The meta value of a rescored hit that keeps its former score.
    static constexpr const char* ENGINE_SCORE = "quenar_score";
    /// Upper bound of "survival_function_bin_size".
    static constexpr int MAX_BINS = 100000;

    /// The chance scores of one spectrum at one precursor charge.
    struct ChanceScores
    {
      unsigned int charge = 0;
      /// Candidates scored for the spectrum at this charge.
      size_t candidates = 0;
      /// The chance matches whose highest scores the tail holds (at least its size).
      size_t pool = 0;
      /// The highest chance scores, higher is better (any order).
      std::vector<float> tail;
    };

    /// The fitted tail; `fitted` false when the empirical share stands in for it.
    struct SurvivalFit
    {
      bool fitted = false;
      double intercept = 0.0;
      double slope = 0.0;
      /// The chance scores known, ascending (for the empirical share), out of a pool of `pool`.
      std::vector<double> sorted_scores;
      double pool = 0.0;

      /// The chance that a score is at least `score` (1 for an empty distribution), never 0.
      double survival(double score) const;
    };

    QuenarScoring();

    /// Replaces the score of every hit by its E-value (a hit whose score is not a number gets
    /// the number of candidates, the largest E-value there is), keeps the former score as the
    /// meta value "quenar_score", and sorts and ranks the hits: score type "E-value", lower is
    /// better. `chance` holds per identification the chance scores of its charges; without it
    /// (or for a charge it lacks) the hits of the identification at that charge stand for its
    /// candidates and all but the best for its chance scores.
    void getScores(std::vector<PeptideIdentification>& identifications,
                   const std::vector<std::vector<ChanceScores>>& chance = {}) const;

    /// The fit of a distribution of scores (higher is better); scores that are not numbers are
    /// left out.
    SurvivalFit fitSurvival(const std::vector<double>& scores, double threshold) const;
    /// The fit of the tails of several pools together.
    SurvivalFit fitSurvival(const std::vector<const ChanceScores*>& pools, double threshold) const;

    using ChargeFits = std::map<unsigned int, SurvivalFit>;
    /// The global fit of each precursor charge over the chance scores of all spectra.
    ChargeFits fitCharges(const std::vector<const ChanceScores*>& pools) const;
    /// The E-values of one spectrum's hits, given as (score, higher is better; charge), from its
    /// chance scores by charge and the global fits. A charge without chance scores counts one
    /// candidate.
    std::vector<double> getEValues(const std::vector<std::pair<double, unsigned int>>& hits,
                                   const std::vector<ChanceScores>& chance, const ChargeFits& global) const;

    /// The E-values of `scores` (higher is better) among themselves, with the global threshold.
    std::vector<double> getEValues(const std::vector<double>& scores) const;

  protected:
    void updateMembers_() override;

  private:
    /// Fits the survival of `sorted` (ascending, out of `pool`), known completely from `lowest` up.
    SurvivalFit fitSorted_(std::vector<double> sorted, double pool, double lowest, double threshold) const;

    bool use_local_scoring_ = false;
    unsigned int bins_ = 20;
    double global_threshold_ = 0.1;
    double local_threshold_ = 0.5;
  };
}
