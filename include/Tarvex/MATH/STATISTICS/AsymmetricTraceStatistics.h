#pragma once

#include <Tarvex/MATH/STATISTICS/WeightedTraceStatistics.h>

#include <cmath>

namespace Tarvex
{
  /// The weighted statistics plus the spread to the left (`variance1`) and to the right
  /// (`variance2`) of the mean.
  ///
  /// A point more than one standard deviation from the mean counts on its side only (a point at
  /// or right of the mean on the right); a point within one standard deviation is shared, the
  /// right side taking the fraction (d / sd + 1) / 2 of its weight. With a standard deviation of
  /// 0 a point at the mean is shared half and half.
  struct AsymmetricTraceStatistics : WeightedTraceStatistics
  {
    double variance1 = 0.0;
    double variance2 = 0.0;

    template <typename PointRange, typename PositionRange>
    void update(const PointRange& points, const PositionRange& positions)
    {
      WeightedTraceStatistics::update(points, positions);
      const double sd = std::sqrt(variance);
      double left_sum = 0.0;
      double left_weight = 0.0;
      double right_sum = 0.0;
      double right_weight = 0.0;
      auto position = std::begin(positions);
      for (const auto& point : points)
      {
        const double x = static_cast<double>(*position++);
        const double w = point.getIntensity();
        const double d = x - mean;
        const double d2 = d * d;
        if (d2 > variance)
        {
          if (mean > x)
          {
            left_sum += w * d2;
            left_weight += w;
          }
          else
          {
            right_sum += w * d2;
            right_weight += w;
          }
          continue;
        }
        const double right_share = sd > 0.0 ? (d / sd + 1.0) * 0.5 : 0.5;
        right_sum += right_share * w * d2;
        right_weight += right_share * w;
        left_sum += (1.0 - right_share) * w * d2;
        left_weight += (1.0 - right_share) * w;
      }
      variance1 = left_sum / left_weight;
      variance2 = right_sum / right_weight;
    }
  };
}
