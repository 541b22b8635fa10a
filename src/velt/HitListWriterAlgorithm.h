#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/KERNEL/BaseFeature.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

#include <cstddef>
#include <iosfwd>
#include <limits>
#include <map>

namespace Tarvex
{
  /// One row of the hit table: an element's position, its label, the first hit of each
  /// matching method and, with a database, its distance to the entry of its label.
  struct HitTableRow
  {
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();

    double rt = unset;
    double mobility = unset;
    double dRT_rel = unset;
    double dM_rel = unset;
    double dRT_abs = unset;
    double dM_abs = unset;
    String label;
    String label_NN;
    String label_Dens2D;
    double score_NN = unset;
    double score_Dens2D = unset;

    /// RT, mobility, label, label_NN, score_NN, label_Dens2D, score_Dens2D, dRT_rel, dM_rel,
    /// dRT_abs, dM_abs
    static StringList headerFields();
    /// The cells in header order.
    StringList cells() const;
    /// "NA" for NaN, otherwise the shortest text of `x` ("inf" and "-inf" included).
    static String formatNumber(double x);
  };

  namespace HitListWriterAlgorithm
  {
    /// The separator of the option text: the two characters backslash and t stand for a tab.
    String separatorFromOption(const String& text);

    /// Label -> position of the database entry that carries it. Throws
    /// Exception::MissingInformation for an entry without `label_key` and
    /// Exception::Precondition for a label that two entries carry.
    std::map<String, std::size_t> indexDatabase(const ConsensusMap& database, const String& label_key);

    /// The row of `element` (its position `index` in its map). Each missing key is warned about
    /// on `warnings` and leaves its field unset. Throws Exception::MissingInformation when the
    /// database has entries and the element's label is not one of them, and
    /// Exception::ConversionError naming the key when a quality is not a number.
    HitTableRow rowOf(const BaseFeature& element, std::size_t index, const ConsensusMap& database,
                      const std::map<String, std::size_t>& database_index, const String& label_key,
                      std::ostream& warnings);

    /// The header and one row per element of `map` (a FeatureMap or a ConsensusMap) in map
    /// order, appended to `table`.
    template <typename MapType>
    void writeHitTable(const MapType& map, const ConsensusMap& database, const String& label_key, CsvFile& table,
                       std::ostream& warnings)
    {
      const std::map<String, std::size_t> database_index = indexDatabase(database, label_key);
      table.addRow(HitTableRow::headerFields());
      for (std::size_t i = 0; i < map.size(); ++i)
        table.addRow(rowOf(map[i], i, database, database_index, label_key, warnings).cells());
    }
  }
}
