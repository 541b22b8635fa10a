#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <map>
#include <vector>

namespace Tarvex
{
  /// E-values of search scores from the chance scores of each spectrum and precursor charge.
  ///
  /// For every spectrum and charge the search reports its chance scores (ChanceScores): how
  /// many candidates it scored at that charge, the size of its pool of chance matches (every
  /// candidate but the best and the shuffles scored beside them) and the highest scores of that
  /// pool. The k-th highest of N chance scores x_k has the empirical survival share k / N; the
  /// tail, the scores whose share is at most the fitting threshold, is fitted by a straight line
  /// log10 S(x) = a + b x (least squares over the points (x_k, log10 k / N)).
  ///
  /// The E-value of a hit of score x at charge z is n_z * min(1, 10^(a + b x)), with n_z the
  /// candidates scored for its spectrum at that charge: the number of chance matches expected to
  /// score x or better. The line is read no lower than 1e-300, so an E-value is never 0.
  ///
  /// How high chance scores run differs from spectrum to spectrum (its peaks, its candidates'
  /// lengths), how fast their tail falls much less: the line of every spectrum and charge goes
  /// through the mean of its own tail points. By default its slope is the one of its precursor
  /// charge, fitted over the tails of all spectra together ("global_linear_fitting_threshold");
  /// with "use_local_scoring" each tail gets the slope of its own points
  /// ("local_linear_fitting_threshold") and takes its charge's where its own does not fall. A
  /// tail of fewer than "survival_function_bin_size" chance scores gets no line: the share
  /// (k + 1) / (N + 1) of the k chance scores at least x stands in. Scores are read in the
  /// direction of their identification; the model that produced them plays no part.
  class QuenarScoring : public DefaultParamHandler
  {
  public:
    /// The meta value of a rescored hit that keeps its former score.
    static constexpr const char* ENGINE_SCORE = "quenar_score";
    /// Upper bound of "survival_function_bin_size".
    static constexpr int MAX_TAIL_MINIMUM = 100000;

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

    /// The line through the tail of one spectrum and charge, as the sums that the tails of a
    /// charge pool for their common slope; all the E-values of its hits need.
    struct TailLine
    {
      unsigned int charge = 0;
      double candidates = 0.0;
      /// Tail points whose share is at most the threshold; 0 for a tail too short for a line.
      size_t points = 0;
      double mean_score = 0.0;
      double mean_log_share = 0.0;
      double score_spread = 0.0; ///< sum of (x - mean x)^2
      double covariation = 0.0;  ///< sum of (x - mean x)(log share - mean log share)

      /// The slope of the tail's own points; NaN without two distinct scores.
      double ownSlope() const;
    };

    /// The common slope of each precursor charge.
    using ChargeSlopes = std::map<unsigned int, double>;

    QuenarScoring();

    /// Replaces the score of every hit by its E-value (a hit whose score is not a number gets
    /// the number of candidates, the largest E-value there is), keeps the former score as the
    /// meta value "quenar_score", and sorts and ranks the hits: score type "E-value", lower is
    /// better. `chance` holds per identification the chance scores of its charges; without it
    /// (or for a charge it lacks) the hits of the identification at that charge stand for its
    /// candidates and all but the best for its chance scores.
    void getScores(std::vector<PeptideIdentification>& identifications,
                   const std::vector<std::vector<ChanceScores>>& chance = {}) const;

    /// The line of one tail, with the threshold of the scoring mode.
    TailLine tailLine(const ChanceScores& chance) const;
    /// The common slope of each charge over the tails of all spectra (a charge whose tails do
    /// not fall gets none).
    ChargeSlopes fitSlopes(const std::vector<const TailLine*>& tails) const;
    /// The E-value of `score` from its tail's line; `empirical` (empiricalEValue) where the tail
    /// has no falling line.
    double eValue(const TailLine& tail, const ChargeSlopes& slopes, double score, double empirical) const;
    /// candidates x (k + 1) / (N + 1), with k the chance scores at least `score` of a pool of N.
    static double empiricalEValue(const ChanceScores& chance, double score);

  protected:
    void updateMembers_() override;

  private:
    bool use_local_scoring_ = false;
    size_t tail_minimum_ = 20;
    double global_threshold_ = 0.1;
    double local_threshold_ = 0.5;
  };
}
