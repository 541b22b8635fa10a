#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <fstream>

namespace Tarvex::IMSRawFile
{
  /// Source text of the raw-file exceptions, as the import tool reports them.
  inline constexpr const char* exception_source = "src/velt/DriftRawIngest";

  /// Multiplier of the raw intensities: 1000 for the unit "V" (volts to millivolts), else 1;
  /// negated when the potential difference `u` is negative.
  double intensityFactor(const String& intens_unit, double u);

  /// The multiplier for the conditions of `map`: its "intens_unit" and "U" meta values.
  double intensityFactor(const MetaInfoInterface& map);

  /// `path` opened for binary reading; throws Exception::IOException when it cannot be opened.
  std::ifstream openInput(const String& path);

  /// Throws the Exception::IOException of a failed read of `path`.
  [[noreturn]] void throwReadError(const String& path, int line);
}
