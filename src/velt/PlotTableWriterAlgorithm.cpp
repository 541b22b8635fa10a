/*
 * Prints a peak map as tab-separated text, one block of rows per spectrum, with every number
 * passing through formatNumber.
 */
#include "PlotTableWriterAlgorithm.h"

#include <Tarvex/FORMAT/TableWriter.h>

#include <cmath>
#include <cstdio>
#include <ostream>

namespace Tarvex::PlotTableWriterAlgorithm
{
  String formatNumber(double value, int precision)
  {
    // glibc prints a NaN with the sign bit set as "-nan"
    if (std::isnan(value)) return "nan";
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    return buffer;
  }

  void write(std::ostream& out, const PeakMap& map, const std::function<void(std::size_t)>& progress)
  {
    TableWriter table('\t', TableWriter::Quoting::REFUSED);
    table.writeRow(out, {"RT", "DT", "INT"});
    for (std::size_t j = 0; j < map.size(); ++j)
    {
      // The default callback is empty, and calling an empty std::function would throw.
      if (progress) progress(j);
      const auto& spectrum = map[j];
      const String rt = formatNumber(spectrum.getRT(), 15);
      for (const Peak1D& peak : spectrum)
        table.writeRow(out, {rt, formatNumber(peak.getPos(), 15), formatNumber(peak.getIntensity(), 6)});
      // Also written for a spectrum without peaks, so there is one empty line per spectrum.
      table.writeRow(out, {});
    }
  }
}
