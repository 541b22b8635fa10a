#pragma once

#include <Tarvex/CONCEPT/Exception.h>

#include <cmath>
#include <iterator>
#include <numeric>

namespace Tarvex::Math
{
  /// Pearson's correlation coefficient of two sequences of equal length.
  ///
  /// Both means are taken over the length of the first sequence. An empty first sequence, a
  /// second sequence that ends before the first and one that is longer throw
  /// Exception::InvalidRange. A constant sequence gives 0/0, not a number.
  template <typename IteratorA, typename IteratorB>
  double pearsonCorrelation(IteratorA a_begin, IteratorA a_end, IteratorB b_begin, IteratorB b_end)
  {
    if (a_begin == a_end) throw Exception::InvalidRange("MATH/STATISTICS/StatisticFunctions", 76, "<unknown>");
    const auto n = static_cast<double>(std::distance(a_begin, a_end));
    const double mean_a = std::accumulate(a_begin, a_end, 0.0) / n;
    const double mean_b = std::accumulate(b_begin, b_end, 0.0) / n;
    double numerator = 0.0;
    double squares_a = 0.0;
    double squares_b = 0.0;
    for (; a_begin != a_end; ++a_begin, ++b_begin)
    {
      if (b_begin == b_end) throw Exception::InvalidRange("MATH/STATISTICS/StatisticFunctions", 109, "<unknown>");
      const double da = *a_begin - mean_a;
      const double db = *b_begin - mean_b;
      numerator += da * db;
      squares_a += da * da;
      squares_b += db * db;
    }
    if (b_begin != b_end) throw Exception::InvalidRange("MATH/STATISTICS/StatisticFunctions", 92, "<unknown>");
    return numerator / std::sqrt(squares_a * squares_b);
  }
}
