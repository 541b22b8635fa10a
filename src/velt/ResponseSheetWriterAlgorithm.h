#pragma once

#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

namespace Tarvex::ResponseSheetWriterAlgorithm
{
  /// Appends the rows of the calibration sheet of `map` to `sheet`: the grouping record (when
  /// the map has one), then per group, largest first, the rows "Label" (label, RT, DT,
  /// "Internal Id" and the unique id), the stored curve (when there is one),
  /// "File", "Intensity" and "Known concentration" with one cell per input map (`nan_text`
  /// where there is no value), and an empty line.
  ///
  /// The cells are indexed by map index, so every file description and every handle must name
  /// a map index below the number of file descriptions; otherwise Exception::InvalidValue
  /// names the index and `sheet` is left unchanged.
  void writeCalibrationSheet(const ConsensusMap& map, CsvFile& sheet, const String& nan_text = "NaN");
}
