/*
 * Turns a completed calibration sheet into meta values on the groups of a consensus map, pairs
 * input maps with samples, and fits one curve per group. TableReader carries a selected group and
 * a pending label from row to row, so the sheet is read top to bottom and a concentration row ends
 * the selection. The concentrations travel as text meta values from readCalibrationTable to
 * buildCalibrationCurves, which also takes the pairing made by sampleOfMap. Words in place of
 * numbers and groups without a curve are reported through `warn` and passed over, while ambiguous
 * numbers, unknown ids and unmatched sample names throw.
 */
#include "ResponseCurveBuilderAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/CsvFile.h>
#include <Tarvex/FORMAT/LineReader.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

namespace Tarvex::ResponseCurveBuilderAlgorithm
{
  namespace
  {
    // The source text and lines that the tool's exceptions name.
    constexpr const char* tool_source = "src/velt/ResponseCurveBuilder";

    // False for empty text, so callers need no separate check. The lambda takes unsigned char
    // because std::isdigit is undefined for negative values, which a plain char above 127 can be.
    bool allDigits(std::string_view text)
    {
      return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    }

    // The line number comes from the table rather than from `row`, which counts parsed rows from
    // 0.
    String where(const CsvFile& table, std::size_t row)
    {
      return "'" + table.getFilename() + "', line " + String(static_cast<unsigned long long>(table.lineNumber(row)));
    }

    /// Reads a table row by row (see readCalibrationTable).
    class TableReader
    {
    public:
      // Indexes the groups by unique id. The positions stay valid only while the map's groups are
      // neither reordered nor removed, so the map must keep its shape during reading.
      TableReader(ConsensusMap& map, const CsvFile& table, const Warning& warn) : map_(map), table_(table), warn_(warn)
      {
        for (std::size_t i = 0; i < map.size(); ++i)
        {
          const std::uint64_t id = map[i].getUniqueId();
          // The first group with an id keeps the entry; a repeat only marks the id as shared. That
          // is no error yet, since it matters only if a row names this id.
          if (!position_of_id_.emplace(id, i).second) shared_ids_.insert(id);
        }
      }

      void readRow(std::size_t row)
      {
        const StringList& fields = table_.row(row);
        if (fields.empty()) return;
        // The size test also keeps `begin() + 2` below within the row. A lone "Label" falls
        // through, matches no other branch and is ignored.
        if (fields[0] == "Label" && fields.size() >= 2)
        {
          pending_label_ = fields[1];
          // The sheet's own "Label" rows carry the group's id in their "Internal Id" field.
          const auto id_field = std::find(fields.begin() + 2, fields.end(), String("Internal Id"));
          // Passing the tail of the row gives selectGroup_ the layout of a plain id row: from
          // "Label, L1, RT, 10, DT, 2, Internal Id, 77" it receives "Internal Id, 77". The label
          // is set pending first, so this same row can already apply it.
          if (id_field != fields.end()) selectGroup_(StringList(id_field, fields.end()), row);
        }
        else if (fields[0] == "Internal Id")
        {
          selectGroup_(fields, row);
        }
        else if (fields[0] == "Known concentration")
        {
          readConcentrations_(fields, row);
        }
      }

      std::size_t concentrationsRead() const { return concentrations_; }

    private:
      /// `fields`: "Internal Id", the id, anything further.
      void selectGroup_(const StringList& fields, std::size_t row)
      {
        if (fields.size() < 2)
        {
          throw Exception::ParseError(tool_source, 310, "<unknown>", joinStrings(fields, String(table_.getSeparator())),
                                      where(table_, row) +
                                          ": Line starting with \"Internal Id\" must have at least 2 fields!");
        }
        std::uint64_t id = 0;
        try
        {
          id = parseInternalId(fields[1]);
        }
        catch (const Exception::ConversionError&)
        {
          throw Exception::ParseError(tool_source, 310, "<unknown>", fields[1],
                                      where(table_, row) + ": the \"Internal Id\" is no unique id (decimal digits)");
        }
        // An id must match a group exactly. Skipping an unknown one would leave the concentrations
        // that follow without their group, or with one selected earlier.
        const auto found = position_of_id_.find(id);
        if (found == position_of_id_.end())
        {
          throw Exception::InvalidValue(tool_source, 318, "<unknown>",
                                        "Unknown unique Identifier in table file! (" + where(table_, row) + ")",
                                        fields[1]);
        }
        if (shared_ids_.count(id) != 0)
        {
          throw Exception::InvalidValue(tool_source, 318, "<unknown>",
                                        "the unique id in the table is held by several groups of '" +
                                            map_.getLoadedFilePath() + "', so the row cannot say which one (" +
                                            where(table_, row) + ")",
                                        fields[1]);
        }
        selected_ = found->second;
        // The label stays pending after this, until readConcentrations_ clears it.
        if (pending_label_) map_[*selected_].setMetaValue(MetaValueKeys::label, *pending_label_);
      }

      void readConcentrations_(const StringList& fields, std::size_t row)
      {
        if (!selected_)
        {
          warn_("Warning: " + where(table_, row) +
                ": a \"Known concentration\" row that follows no \"Internal Id\" of a group is ignored");
        }
        else
        {
          ConsensusFeature& group = map_[*selected_];
          // Field 0 is the row's name, so field i belongs to map index i - 1. "Known
          // concentration, 0.5, NaN, 2" sets 0.5 for map 0 and 2 for map 2.
          for (std::size_t i = 1; i < fields.size(); ++i)
          {
            const String& field = fields[i];
            // Skipping does not erase: a concentration the group already holds for this map stays.
            if (field == "NaN" || field.empty()) continue;
            // Counted from 1 as a reader of the sheet would, so the row's name is field 1 and the
            // concentration of map 0 is field 2.
            const String field_number = String(static_cast<unsigned long long>(i + 1));
            if (!IMSExternalCalibrationBase::knownQuantity(DataValue(field)))
            {
              // A word such as "n/a" cannot be mistaken for a value, so it costs a warning and the
              // rest of the row is still read.
              if (!beginsWithDecimalNumber(field))
              {
                warn_("Warning: " + where(table_, row) + ": the known concentration '" + field + "' in field " +
                      field_number + " is no number and is ignored");
                continue;
              }
              // "1,5" or "2.5 ng/ml" would be read by their leading digits: a wrong concentration.
              throw Exception::ParseError(__FILE__, __LINE__, "<unknown>", field,
                                          where(table_, row) + ": the known concentration in field " + field_number +
                                              " is not a plain number (digits with a decimal point, such as 1.5)");
            }
            group.setMetaValue(IMSExternalCalibrationBase::knownQuantityKey(i - 1), field);
            ++concentrations_;
          }
        }
        // Cleared even when the row was ignored, so that neither the group nor its label can leak
        // into the next block of the sheet.
        selected_.reset();
        pending_label_.reset();
      }

      // The reader holds references to the map, the table and the warning function, so all three
      // must outlive it.
      ConsensusMap& map_;
      const CsvFile& table_;
      const Warning& warn_;
      std::unordered_map<std::uint64_t, std::size_t> position_of_id_;
      // Ids held by more than one group; selectGroup_ refuses them instead of picking the first
      // holder.
      std::unordered_set<std::uint64_t> shared_ids_;
      // Position in map_ of the group that the next concentration row fills; empty between blocks.
      std::optional<std::size_t> selected_;
      std::optional<String> pending_label_;
      std::size_t concentrations_ = 0;
    };

    // The group's m/z coordinate is printed as DT, because these maps keep the drift time there.
    String describeGroup(const ConsensusFeature& group)
    {
      return "the group '" + group.getMetaValue(MetaValueKeys::label).toString() + "' (unique id " +
             String(static_cast<unsigned long long>(group.getUniqueId())) + ", RT " + String(group.getRT()) + ", DT " +
             String(group.getMZ()) + ")";
    }

    // Texts from the table have already passed the same number test in readConcentrations_, so
    // what shows up here came with the input map.
    void reportUnreadableConcentrations(const ConsensusFeature& group, const Warning& warn)
    {
      std::vector<String> keys;
      group.getKeys(keys);
      const String prefix = IMSExternalCalibrationBase::getQuantTag() + ":";
      for (const String& key : keys)
      {
        if (!key.hasPrefix(prefix)) continue;
        const DataValue& value = group.getMetaValue(key);
        // Numbers (NaN for "not known" included) are read as they are; only texts can be misread.
        if (value.valueType() == DataValue::DOUBLE_VALUE || value.valueType() == DataValue::INT_VALUE) continue;
        // "NaN" and empty text mean "not known", as they do in the table, and need no warning.
        if (IMSExternalCalibrationBase::knownQuantity(value) || value.toString() == "NaN" || value.toString().empty()) continue;
        warn("Warning: the known concentration '" + value.toString() + "' (" + key + ") of " + describeGroup(group) +
             " is no number and is not used");
      }
    }
  }

  std::uint64_t parseInternalId(const String& text)
  {
    // A view into `text`, so dropping the prefix copies nothing.
    std::string_view digits(text);
    // With "id_77" the three leading characters go and "77" remains. A text of three characters or
    // fewer that is not all digits leaves an empty view, which the check below rejects.
    if (!allDigits(digits)) digits = digits.size() > 3 ? digits.substr(3) : std::string_view();
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // from_chars reports an id beyond 64 bits through `error`: 18446744073709551615 is still
    // accepted, one more is not.
    if (!allDigits(digits) || error != std::errc() || end != digits.data() + digits.size())
    {
      throw Exception::ConversionError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "'" + text + "' is no unique id (decimal digits, or a prefix of three "
                                                    "characters and decimal digits)");
    }
    return id;
  }

  // Decides between a warning and an exception for a field that is no plain number, so it looks
  // only at the start: "2.5 ng/ml" gives true, "n/a" and a lone "-" give false.
  bool beginsWithDecimalNumber(const String& text)
  {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == String::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    // Steps over one leading point so that ".5" counts. The size tests here and below cover texts
    // that end after the sign or the point.
    if (i < text.size() && text[i] == '.') ++i;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
  }

  void readCalibrationTable(ConsensusMap& map, const String& path, char separator, const Warning& warn)
  {
    const CsvFile table(path, separator, true, -1);
    TableReader reader(map, table, warn);
    // File order matters, because a concentration row depends on the group selected by an earlier
    // row.
    for (std::size_t row = 0; row < table.rowCount(); ++row) reader.readRow(row);
    if (reader.concentrationsRead() == 0)
      warn("Warning: the table '" + path + "' sets no known concentration of any group");
  }

  IMSExternalCalibrationBase::SampleOfMap sampleOfMap(const ConsensusMap& map, const StringList& samples,
                                                      std::ostream& echo, const String& samples_file)
  {
    // Where a problem is: the line of the samples file, when the lines came from one.
    auto where = [&](std::size_t line) {
      if (samples_file.empty()) return String();
      return " (" + (line > 0 ? "line " + String(static_cast<unsigned long long>(line)) + " of " : String()) +
             "the samples file '" + samples_file + "')";
    };
    // The file descriptions turned around, from name to map index, to look up the sample lines.
    std::map<String, std::uint64_t> index_of_name;
    for (const auto& [index, description] : map.getFileDescriptions()) index_of_name[description.filename] = index;

    IMSExternalCalibrationBase::SampleOfMap sample_of_map;
    if (samples.empty())
    {
      // The sample position equals the map index here, whether or not the indices are contiguous.
      for (const auto& entry : map.getFileDescriptions()) sample_of_map[entry.first] = entry.first;
      return sample_of_map;
    }
    for (std::size_t s = 0; s < samples.size(); ++s)
    {
      // Echoed before the lookup, so a name that fails is the last one shown.
      echo << samples[s] << '\n';
      const auto found = index_of_name.find(samples[s]);
      if (found == index_of_name.end())
        throw Exception::InvalidValue(tool_source, 230, "<unknown>", "no map for sample id" + where(s + 1),
                                      LineReader::shortened(samples[s], 4096));
      // Positions count from 0: with file "a" at index 0 and "b" at index 1, the lines "b", "a"
      // give 1 -> 0 and 0 -> 1. If a file is named twice, the later line wins.
      sample_of_map[found->second] = s;
    }
    // The indices paired above all come from index_of_name, so a smaller count means that some
    // input was not named. The loop then finds the first such input in name order, and where(0)
    // leaves out the line, as there is none to point to.
    if (sample_of_map.size() != index_of_name.size())
    {
      for (const auto& [name, index] : index_of_name)
        if (sample_of_map.count(index) == 0)
          throw Exception::InvalidValue(tool_source, 242, "<unknown>", "no sample id for map" + where(0), name);
    }
    return sample_of_map;
  }

  void buildCalibrationCurves(const ConsensusMap& in, ConsensusMap& out,
                              const IMSExternalCalibrationBase::SampleOfMap& sample_of_map, bool piecewise_linear,
                              const Param& polynomial, const Warning& warn)
  {
    out = in;
    out.clear(false);
    // A working copy, since `in` is const and the estimated curve is stored on the group itself.
    ConsensusMap groups = in;
    for (ConsensusFeature& group : groups)
    {
      reportUnreadableConcentrations(group, warn);
      // A new curve object per group keeps the fit of one group from carrying over into the next.
      std::unique_ptr<IMSExternalCalibrationBase> curve;
      if (piecewise_linear)
      {
        curve = std::make_unique<IMSExternalCalibrationPWLinear>();
      }
      else
      {
        curve = std::make_unique<IMSExternalCalibrationPolynomial>();
        curve->setParameters(polynomial);
      }
      // The group is added after the estimate, so that the copy in `out` already carries its
      // curve. Kept groups stay in the order of `in`.
      if (curve->estimateParameters(group, sample_of_map))
      {
        out.push_back(group);
        continue;
      }
      // Counted for the message alone, to show how little data the fit had.
      const std::size_t points = IMSExternalCalibrationBase::calibrationPoints(group, sample_of_map).size();
      warn("Warning: " + describeGroup(group) + " gets no " + curve->getCurveType() +
           " calibration curve and is left out: it has " + String(static_cast<unsigned long long>(points)) +
           " measurement" + (points == 1 ? "" : "s") + " with a known concentration");
    }
  }
}
