/*
 * Lays out a consensus map as a calibration sheet that a user completes and readCalibrationTable
 * reads back. File names and per-group values are placed in arrays indexed by map index, so a
 * column means the same input map in the file, intensity and concentration rows. NaN marks a
 * missing value until the cell is turned into text. Rows are collected in a separate sheet first
 * and handed over once all groups have passed their index checks.
 */
#include "ResponseSheetWriterAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Tarvex::ResponseSheetWriterAlgorithm
{
  namespace
  {
    // NaN compares unequal even to itself, so tests for it must go through std::isnan, as in cell.
    constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

    String cell(double value, const String& nan_text) { return std::isnan(value) ? nan_text : String(value); }

    String indexText(std::uint64_t index) { return String(static_cast<unsigned long long>(index)); }

    // Being noreturn, it lets callers use the index right after their check. The case of no maps
    // is handled apart because `maps - 1` would wrap around to a huge number.
    [[noreturn]] void indexOutOfRange(const String& where, std::uint64_t index, std::size_t maps)
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    where + " names map index " + indexText(index) + ", but the map describes " +
                                        indexText(maps) + " input maps (indices 0 to " +
                                        (maps == 0 ? String("none") : indexText(maps - 1)) + ")",
                                    indexText(index));
    }

    /// The last record of the grouping step, if any.
    const DataProcessing* groupingRecord(const ConsensusMap& map)
    {
      const auto& records = map.getDataProcessing();
      // Searched from the back, so a map that was grouped more than once reports its latest
      // grouping. The pointer returned refers into `map`.
      for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->getProcessingActions().count(DataProcessing::FEATURE_GROUPING) != 0) return &*record;
      return nullptr;
    }

    void appendPreprocessing(const ConsensusMap& map, CsvFile& sheet)
    {
      const DataProcessing* record = groupingRecord(map);
      if (record == nullptr) return;
      const String& software = record->getSoftware().getName();
      StringList row{"Grouping tool", software};
      if (software == "CoordGroupMerger")
      {
        // NaN is the fallback for a record that lacks the parameter, so the column is still there.
        // Records of other grouping tools give just the name.
        row.push_back("max distance RT [sec]");
        row.push_back(String(static_cast<double>(record->getMetaValue(
            MetaValueKeys::parameterKey("algorithm:distance_RT:max_difference"), DataValue(no_value)))));
        row.push_back("max distance DT [msec]");
        row.push_back(String(static_cast<double>(record->getMetaValue(
            MetaValueKeys::parameterKey("algorithm:distance_MZ:max_difference"), DataValue(no_value)))));
      }
      sheet.addRow({"Preprocessing information"});
      sheet.addRow(row);
      sheet.addRow({});
    }

    /// "PWLinear" selects the piecewise-linear curve, any other kind the polynomial one.
    std::unique_ptr<IMSExternalCalibrationBase> storedCurve(const ConsensusFeature& feature)
    {
      std::unique_ptr<IMSExternalCalibrationBase> curve;
      if (feature.getMetaValue(IMSExternalCalibrationBase::curve_key_).toString() == "PWLinear")
        curve = std::make_unique<IMSExternalCalibrationPWLinear>();
      else
        curve = std::make_unique<IMSExternalCalibrationPolynomial>();
      // The curve has to be loaded from the group before its info fields can be asked for.
      curve->initFromStored_(feature);
      return curve;
    }

    void appendGroup(const ConsensusFeature& feature, const StringList& file_names, CsvFile& sheet,
                     const String& nan_text)
    {
      const std::size_t n = file_names.size();
      // Starts out all NaN, so maps without a handle in this group keep an empty value: with three
      // maps and handles for 0 and 2, the row reads like "Intensity, 500, NaN, 300".
      std::vector<double> intensities(n, no_value);
      std::vector<double> known(n, no_value);
      for (const FeatureHandle& handle : feature)
      {
        const std::uint64_t m = handle.getMapIndex();
        // Checked before the index is used, as the arrays hold exactly one slot per file
        // description.
        if (m >= n)
          indexOutOfRange("a handle of the group with unique id " + indexText(feature.getUniqueId()), m, n);
        intensities[m] = handle.getIntensity();
        const String key = IMSExternalCalibrationBase::knownQuantityKey(m);
        if (!feature.metaValueExists(key)) continue;
        // A number, or a text that is one, gives that number; anything else no value.
        known[m] = IMSExternalCalibrationBase::knownQuantity(feature.getMetaValue(key)).value_or(no_value);
      }

      sheet.addRow({"Label", feature.getMetaValue(MetaValueKeys::label).toString(), "RT", String(feature.getRT()), "DT",
                    String(feature.getMZ()), "Internal Id", indexText(feature.getUniqueId())});
      if (feature.metaValueExists(IMSExternalCalibrationBase::curve_key_))
        sheet.addRow(storedCurve(feature)->getCalibInfoFields());
      StringList files{"File"}, intensity_row{"Intensity"}, known_row{"Known concentration"};
      for (std::size_t m = 0; m < n; ++m)
      {
        files.push_back(file_names[m]);
        intensity_row.push_back(cell(intensities[m], nan_text));
        known_row.push_back(cell(known[m], nan_text));
      }
      sheet.addRow(files);
      sheet.addRow(intensity_row);
      // Cell m lands in field m + 1, the position from which the table reader derives the map
      // index again.
      sheet.addRow(known_row);
      sheet.addRow({});
    }
  }

  void writeCalibrationSheet(const ConsensusMap& map, CsvFile& sheet, const String& nan_text)
  {
    const std::size_t n = map.getFileDescriptions().size();
    StringList file_names(n);
    for (const auto& [index, description] : map.getFileDescriptions())
    {
      // The indices must fit 0 to n - 1: two descriptions with the indices 0 and 2 fail, because 2
      // is not below 2.
      if (index >= n) indexOutOfRange("the file description of '" + description.filename + "'", index, n);
      // Directories are dropped for the sheet's headings. sampleOfMap, in contrast, compares the
      // full stored file name.
      file_names[index] = String(QFileInfo(description.filename.toQString()).fileName());
    }

    // Sorting pointers leaves the const map untouched and avoids copying groups.
    std::vector<const ConsensusFeature*> groups;
    groups.reserve(map.size());
    for (const ConsensusFeature& feature : map) groups.push_back(&feature);
    // Groups of equal size keep their order from the map, so the same input gives the same sheet.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ConsensusFeature* a, const ConsensusFeature* b) { return a->size() > b->size(); });

    // appendGroup can throw at a late group. Collecting the rows here first means that `sheet`
    // receives either all of them or none.
    CsvFile written;
    appendPreprocessing(map, written);
    written.addRow({"Groups"});
    for (const ConsensusFeature* group : groups) appendGroup(*group, file_names, written, nan_text);
    for (std::size_t i = 0; i < written.rowCount(); ++i) sheet.addRow(written.row(i));
  }
}
