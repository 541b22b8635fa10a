/*
 * Turns a reference database into the rows of a sheet: a block about the database, then a header
 * and one row per entry. Which meta values appear, and under which titles, comes from the IMS
 * dictionary, through two lists that are built once and used for both header and rows so that the
 * columns line up. The mobility unit is taken from the first entry and becomes part of the column
 * titles, while each row adds the spreads computed from that entry's handles. Rows are only
 * appended to the given CsvFile; storing it is left to the caller.
 */
#include "ReferenceSheetWriterAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>

#include <algorithm>
#include <limits>
#include <ostream>

namespace Tarvex::ReferenceSheetWriterAlgorithm
{
  namespace
  {
    using Entry = IMSMetaValueDictionary::Entry;

    /// The further feature entries that the sheet shows (the second is left out).
    std::vector<Entry> exportedFeatureEntries(const IMSMetaValueDictionary& dictionary)
    {
      // The positions are fixed, so the dictionary must keep at least four feature entries in this
      // order; inserting one in front would silently change the exported columns.
      const auto& entries = dictionary.featureEntries();
      return {entries[0], entries[2], entries[3]};
    }

    /// The map-level entries without the drift unit, which the header shows instead.
    std::vector<Entry> exportedConditions(const IMSMetaValueDictionary& dictionary)
    {
      std::vector<Entry> conditions;
      for (const Entry& entry : dictionary.mapLevelEntries())
        if (entry.key != dictionary.driftUnit().key) conditions.push_back(entry);
      return conditions;
    }

    // The first entry's unit stands for the whole database, so all entries are expected to share
    // it. An empty database gives an empty title part, and an entry without the unit gives a
    // placeholder text plus one warning.
    String mobilityUnitText(const ConsensusMap& database, const IMSMetaValueDictionary& dictionary,
                            std::ostream& warnings)
    {
      if (database.empty()) return "";
      const ConsensusFeature& first = database[0];
      if (first.metaValueExists(dictionary.driftUnit().key))
        return IMSDriftConversion::getMobilityUnitString(first.getMetaValue(dictionary.driftUnit().key).toString());
      warnings << " Mobility drift unit! Probably not using latest version of DriftRawIngest or CoordGroupMerger.\n";
      return "mobility unit undefined!";
    }
  }

  // Takes the extremes of all handles in one pass. With handles at RT 100, 104 and 102 and an
  // entry RT of 102, rt_absolute is 4 and rt_relative is 4 / 102, about 0.039.
  HandleSpreads computeHandleSpreads(const ConsensusFeature& entry)
  {
    HandleSpreads spreads;
    // Without this return an entry with no handles would give the difference of the start values
    // below.
    if (entry.size() <= 1) return spreads;
    // The minimum starts at the largest double and the maximum at the lowest, so the first handle
    // replaces both. numeric_limits<double>::min() would not do for the maximum, as it is the
    // smallest positive normal value.
    double rt_min = std::numeric_limits<double>::max(), rt_max = -std::numeric_limits<double>::max();
    double drift_min = rt_min, drift_max = rt_max;
    for (const FeatureHandle& handle : entry)
    {
      rt_min = std::min(rt_min, handle.getRT());
      rt_max = std::max(rt_max, handle.getRT());
      // The handle's MZ coordinate holds the drift value here, as the entry's own MZ does below.
      drift_min = std::min(drift_min, handle.getMZ());
      drift_max = std::max(drift_max, handle.getMZ());
    }
    spreads.rt_absolute = rt_max - rt_min;
    spreads.rt_relative = spreads.rt_absolute / entry.getRT();
    spreads.drift_absolute = drift_max - drift_min;
    spreads.drift_relative = spreads.drift_absolute / entry.getMZ();
    return spreads;
  }

  String metaValueOrUndefined(const MetaInfoInterface& object, const String& key)
  {
    return object.metaValueExists(key) ? object.getMetaValue(key).toString() : String("undefined");
  }

  void writeReferenceSheet(const ConsensusMap& database, CsvFile& sheet, std::ostream& warnings)
  {
    const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
    const auto& about = dictionary.databaseEntries();
    // The sheet swaps the dictionary's second and third entries, so the order is picked by index.
    for (const std::size_t d : {0, 2, 1, 3})
      sheet.addRow({about[d].display_name, database.getMetaValue(about[d].key).toString()});
    sheet.addRow({});
    sheet.addRow({"DB entries"});

    const std::vector<Entry> feature_entries = exportedFeatureEntries(dictionary);
    const std::vector<Entry> conditions = exportedConditions(dictionary);
    const String unit = mobilityUnitText(database, dictionary, warnings);
    StringList header{dictionary.label().display_name};
    for (const Entry& entry : feature_entries) header.push_back(entry.display_name);
    header.insert(header.end(), {"RT [s]", unit, "Confidence RT absolute", "Confidence RT relative",
                                 "Confidence " + unit + " absolute", "Confidence " + unit + " relative"});
    for (const Entry& entry : conditions) header.push_back(entry.display_name);
    sheet.addRow(header);

    for (const ConsensusFeature& entry : database)
    {
      StringList row{metaValueOrUndefined(entry, dictionary.label().key)};
      for (const Entry& value : feature_entries) row.push_back(metaValueOrUndefined(entry, value.key));
      const HandleSpreads spreads = computeHandleSpreads(entry);
      // These six numbers must stay in the order of the six fixed header titles.
      for (const double number : {entry.getRT(), entry.getMZ(), spreads.rt_absolute, spreads.rt_relative,
                                  spreads.drift_absolute, spreads.drift_relative})
        row.push_back(String(number));
      // Only missing conditions are warned about, once per entry and condition: three entries that
      // each lack two conditions give six lines. A missing label or compound value just shows as
      // "undefined".
      for (const Entry& condition : conditions)
      {
        row.push_back(metaValueOrUndefined(entry, condition.key));
        if (!entry.metaValueExists(condition.key))
        {
          warnings << "Experimental settings (" << condition.key
                   << ") missing. Did you use the latest version of CoordGroupMerger?\n";
        }
      }
      sheet.addRow(row);
    }
  }
}
