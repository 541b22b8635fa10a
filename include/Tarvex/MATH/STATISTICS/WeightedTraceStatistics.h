#pragma once

#include <Tarvex/CONCEPT/Exception.h>

#include <iterator>

namespace Tarvex
{
  /// Intensity-weighted mean and variance of positions, and the total weight.
  struct WeightedTraceStatistics
  {
    double mean = 0.0;
    double variance = 0.0;
    double area = 0.0;

    /// `points`: a range of peaks whose intensities are the weights; `positions`: a parallel
    /// range of their positions (Exception::InvalidRange when the lengths differ). An empty
    /// range gives mean and variance 0/0, not a number.
    template <typename PointRange, typename PositionRange>
    void update(const PointRange& points, const PositionRange& positions)
    {
      if (std::size(points) != std::size(positions))
      {
        throw Exception::InvalidRange(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "the points and their positions differ in number");
      }
      area = 0.0;
      double weighted_sum = 0.0;
      auto position = std::begin(positions);
      for (const auto& point : points)
      {
        const double weight = point.getIntensity();
        area += weight;
        weighted_sum += weight * static_cast<double>(*position++);
      }
      mean = weighted_sum / area;
      double squares = 0.0;
      position = std::begin(positions);
      for (const auto& point : points)
      {
        const double d = static_cast<double>(*position++) - mean;
        squares += static_cast<double>(point.getIntensity()) * d * d;
      }
      variance = squares / area;
    }
  };
}
