#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <vector>

namespace Tarvex
{
  /// E-values of search scores from the distribution of the scores themselves.
  ///
  /// The scores of all candidates form a survival function S(x), the share of scores at least
  /// x, sampled at the lower edges of "survival_function_bin_size" equal-width bins between the
  /// lowest and the highest score. Its tail, the edges where S is at most the fitting threshold,
  /// is fitted by a straight line log10 S(x) = a + b x (least squares; the two highest edges
  /// when fewer lie in the tail). The E-value of a score x among n candidates is
  /// n * min(1, 10^(a + b x)): the number of candidates expected to score x or better by
  /// chance. When no falling line fits (all scores equal, a tail that does not fall) the
  /// empirical share of scores at least x stands in for the line.
  ///
  /// The fits take the chance distribution: every hit but the best of its identification (the
  /// best hits, often right, would otherwise make up much of the tail and flatten it). Global
  /// scoring fits those hits of all identifications together ("global_linear_fitting_threshold";
  /// all hits when every identification has one); with "use_local_scoring" each identification
  /// is fitted on its own ("local_linear_fitting_threshold") when it has at least as many
  /// scored hits as there are bins and a line fits, and falls back to the global fit otherwise.
  /// Scores are read in the direction of their identification; the model that produced them
  /// plays no part.
  class QuenarScoring : public DefaultParamHandler
  {
  public:
    /// The fitted tail; `fitted` false when the empirical share stands in for it.
    struct SurvivalFit
    {
      bool fitted = false;
      double intercept = 0.0;
      double slope = 0.0;
      /// The scores, ascending (for the empirical share).
      std::vector<double> sorted_scores;

      /// The chance that a score is at least `score` (1 for an empty distribution).
      double survival(double score) const;
    };

    QuenarScoring();

    /// Replaces the score of every hit by its E-value (a hit whose score is not a number gets
    /// the number of candidates, the largest E-value there is), keeps the former score as the
    /// meta value "quenar_score", and sorts and ranks the hits: score type "E-value", lower is
    /// better.
    void getScores(std::vector<PeptideIdentification>& identifications) const;

    /// The fit of a distribution of scores (higher is better); scores that are not numbers are
    /// left out.
    SurvivalFit fitSurvival(const std::vector<double>& scores, double threshold) const;

    /// The E-values of `scores` (higher is better) among themselves, with the global threshold.
    std::vector<double> getEValues(const std::vector<double>& scores) const;

  protected:
    void updateMembers_() override;

  private:
    bool use_local_scoring_ = false;
    unsigned int bins_ = 20;
    double global_threshold_ = 0.1;
    double local_threshold_ = 0.5;
  };
}
