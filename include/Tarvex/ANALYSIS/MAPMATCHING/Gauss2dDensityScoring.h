#pragma once

#include <Tarvex/KERNEL/ConsensusFeature.h>

#include <cstddef>
#include <utility>

namespace Tarvex
{
  /// A two-dimensional Gaussian (independent in RT and in the m/z slot, the drift value in IMS
  /// maps) estimated from the handles of one reference entry, and the scores of a position
  /// under it.
  ///
  /// Per dimension: mean = the mean of the handles' values, standard deviation = their sample
  /// standard deviation (n - 1), but never below the floor max(relative_sd_floor * |mean|,
  /// absolute_sd_floor). The floor makes every z finite for entries of one handle or of
  /// identical handles. Values that are not finite are left out; a dimension without any
  /// finite handle value takes the entry's own position as its one value.
  ///
  /// z = |x - mean| / sd (never negative), and the probability of a position is the two-sided
  /// tail of the standard normal, Pr(|Z| >= z) = erfc(z / sqrt(2)): 1 at the mean, 0.0455 at
  /// two standard deviations. A position that is not a number gives NaN z and probability.
  /// Before estimate() the model has mean 0 and the absolute floor as standard deviation.
  class Gauss2dDensityScoring
  {
  public:
    static constexpr double relative_sd_floor = 0.01;
    static constexpr double absolute_sd_floor = 1e-6;

    /// Fits the model to the handles of `entry`.
    void estimate(const ConsensusFeature& entry);

    /// (z in RT, z in the m/z slot) of `position`.
    std::pair<double, double> getZScore(const Peak2D& position) const;
    /// (Pr(RT), Pr(m/z slot)) of `position`.
    std::pair<double, double> getProbability(const Peak2D& position) const;

    double getMeanRT() const { return rt_.mean; }
    double getSdRT() const { return rt_.sd; }
    double getMeanMZ() const { return mz_.mean; }
    double getSdMZ() const { return mz_.sd; }
    /// The number of handles the model was estimated from.
    std::size_t getHandleCount() const { return handles_; }

  private:
    struct Normal
    {
      double mean = 0.0;
      double sd = absolute_sd_floor;
      double z(double x) const;
    };

    Normal rt_;
    Normal mz_;
    std::size_t handles_ = 0;
  };
}
