#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tarvex::Math
{
  /// Strict weak ordering of doubles with NaN after every number (all NaNs equivalent), so that
  /// sorting and selecting stay defined when values may be NaN.
  inline bool lessNaNLast(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

  /// Equality under lessNaNLast: equal numbers, or both NaN.
  inline bool equalNaNLast(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

  /// Sorts ascending, NaN last.
  inline void sortNaNLast(std::vector<double>& values) { std::sort(values.begin(), values.end(), lessNaNLast); }
}
