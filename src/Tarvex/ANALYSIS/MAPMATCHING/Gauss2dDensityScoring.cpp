/*
 * Scores how far a position lies from a consensus feature by fitting one normal distribution to
 * the RTs of its handles and one to their m/z. estimate() must run first, as getZScore() reads the
 * fitted means and widths and getProbability() turns those scores into tail probabilities.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/Gauss2dDensityScoring.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Tarvex
{
  namespace
  {
    // Two-sided tail of the standard normal: z = 0 gives 1, z = 1.96 about 0.05.
    double tailProbability(double z) { return std::erfc(z / std::numbers::sqrt2); }

    template <typename Value>
    void fit(const ConsensusFeature& entry, Value value, double& mean, double& sd)
    {
      std::vector<double> values;
      for (const FeatureHandle& handle : entry)
        if (std::isfinite(value(handle))) values.push_back(value(handle));
      // Without a finite handle value, the entry's own position becomes the mean.
      if (values.empty()) values.push_back(value(entry));

      // Welford's running mean and sum of squares: no overflow of a plain sum of large values
      mean = 0.0;
      double squares = 0.0;
      for (std::size_t n = 0; n < values.size(); ++n)
      {
        const double delta = values[n] - mean;
        mean += delta / static_cast<double>(n + 1);
        // Uses the deviation before and after the mean moved: 1 and 3 give squares 2 * 1 = 2.
        squares += delta * (values[n] - mean);
      }
      const double sample_sd = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
      sd = std::max({sample_sd, Gauss2dDensityScoring::relative_sd_floor * std::fabs(mean),
                     Gauss2dDensityScoring::absolute_sd_floor});
    }
  }

  double Gauss2dDensityScoring::Normal::z(double x) const { return std::fabs(x - mean) / sd; }

  void Gauss2dDensityScoring::estimate(const ConsensusFeature& entry)
  {
    fit(entry, [](const Peak2D& p) { return p.getRT(); }, rt_.mean, rt_.sd);
    fit(entry, [](const Peak2D& p) { return p.getMZ(); }, mz_.mean, mz_.sd);
    handles_ = entry.size();
  }

  std::pair<double, double> Gauss2dDensityScoring::getZScore(const Peak2D& position) const
  {
    return {rt_.z(position.getRT()), mz_.z(position.getMZ())};
  }

  std::pair<double, double> Gauss2dDensityScoring::getProbability(const Peak2D& position) const
  {
    const auto [z_rt, z_mz] = getZScore(position);
    return {tailProbability(z_rt), tailProbability(z_mz)};
  }
}
