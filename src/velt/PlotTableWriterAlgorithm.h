#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <functional>
#include <iosfwd>

namespace Tarvex::PlotTableWriterAlgorithm
{
  /// `value` in the general format of printf ("%.*g") with `precision` significant digits;
  /// a NaN is "nan" whatever its sign bit.
  String formatNumber(double value, int precision);

  /// Writes the plot table of `map`: the header "RT\tDT\tINT", then for each spectrum one row
  /// per peak (RT and position with 15 significant digits, intensity with 6) and an empty line.
  /// `progress` is called with the index of each spectrum before it is written.
  void write(std::ostream& out, const PeakMap& map,
             const std::function<void(std::size_t)>& progress = std::function<void(std::size_t)>());
}
