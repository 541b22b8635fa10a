#pragma once

#include <Tarvex/FORMAT/TextFile.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

namespace Tarvex::ResponseSheetWriterAlgorithm
{
  /// Appends the calibration sheet of `map` to `sheet`, fields joined by `separator` (a field
  /// holding the separator, a double quote or a line break in double quotes): the
  /// grouping record (when the map has one), then per group, largest first, the rows "Label"
  /// (label, RT, DT, "Internal Id" and the unique id), the stored curve (when there is one),
  /// "File", "Intensity" and "Known concentration" with one cell per input map (`nan_text`
  /// where there is no value), and an empty line.
  ///
  /// The cells are indexed by map index, so every file description and every handle must name
  /// a map index below the number of file descriptions; otherwise Exception::InvalidValue
  /// names the index and `sheet` is left unchanged.
  void writeCalibrationSheet(const ConsensusMap& map, TextFile& sheet, char separator, const String& nan_text = "NaN");
}
