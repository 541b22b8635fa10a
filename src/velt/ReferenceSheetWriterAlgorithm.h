#pragma once

#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

#include <iosfwd>

namespace Tarvex::ReferenceSheetWriterAlgorithm
{
  /// Spread of an entry's handles: largest minus smallest value, and that divided by the
  /// entry's own position. All 0 for an entry of at most one handle.
  struct HandleSpreads
  {
    double rt_absolute = 0.0;
    double rt_relative = 0.0;
    double drift_absolute = 0.0;
    double drift_relative = 0.0;
  };

  HandleSpreads computeHandleSpreads(const ConsensusFeature& entry);

  /// The text of the meta value under `key`, or "undefined".
  String metaValueOrUndefined(const MetaInfoInterface& object, const String& key);

  /// The rows of the database sheet: the database's name, author, version and date, an empty
  /// line, "DB entries", the header and one row per entry (label, compound values, position,
  /// handle spreads, measurement conditions). Missing values are "undefined", warned about on
  /// `warnings`.
  void writeReferenceSheet(const ConsensusMap& database, CsvFile& sheet, std::ostream& warnings);
}
