/*
 * Builds the table that compares annotated elements with a label database. indexDatabase first
 * maps each label to its entry and rejects ambiguous databases; rowOf then fills one row per
 * element, looking up the element's label in that index. Fields without a value keep the defaults
 * of HitTableRow, which cells turns into "NA" for numbers and empty text for labels. Missing
 * annotations cause warnings, while unreadable scores and labels unknown to the database throw.
 */
#include "HitListWriterAlgorithm.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <cmath>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    // The source text and lines that the tool's exceptions name.
    constexpr const char* tool_source = "src/velt/HitListWriter";

    namespace Keys = MetaValueKeys;
    // The first hit of each method's list.
    const String stable_pair_label_key = Keys::hitListKey(Keys::stable_pair_hits, Keys::hit_label, 0);
    const String stable_pair_quality_key = Keys::hitListKey(Keys::stable_pair_hits, Keys::hit_quality, 0);
    const String density_label_key = Keys::hitListKey(Keys::density_hits, Keys::hit_label, 0);
    const String density_quality_key = Keys::hitListKey(Keys::density_hits, Keys::hit_quality, 0);

    // Called per element and key without suppressing repeats, so an element with no annotation at
    // all yields five lines.
    void warnMissing(std::ostream& warnings, const String& key)
    {
      warnings << "Warning: meta value '" << key << "' not found in Input. Are you sure this data was annotated?\n";
    }

    void readText(const BaseFeature& element, const String& key, String& field, std::ostream& warnings)
    {
      if (element.metaValueExists(key))
        field = element.getMetaValue(key).toString();
      else
        warnMissing(warnings, key);
    }

    // `index` serves the error text only and counts from 0, so the first element is "#0".
    void readNumber(const BaseFeature& element, std::size_t index, const String& key, double& field,
                    std::ostream& warnings)
    {
      if (!element.metaValueExists(key))
      {
        warnMissing(warnings, key);
        return;
      }
      try
      {
        // The conversion to double throws for a value that is not numeric; the handler replaces
        // that exception with one naming key, element and value.
        field = element.getMetaValue(key);
      }
      catch (const Exception::ConversionError&)
      {
        throw Exception::ConversionError(tool_source, __LINE__, "<unknown>",
                                         "Error: meta value '" + key + "' of element #" + String(index) +
                                             " is not a number: '" + element.getMetaValue(key).toString() + "'");
      }
    }
  }

  StringList HitTableRow::headerFields()
  {
    return makeStringList("RT,mobility,label,label_NN,score_NN,label_Dens2D,score_Dens2D,dRT_rel,dM_rel,dRT_abs,dM_abs", ',');
  }

  StringList HitTableRow::cells() const
  {
    // Must stay in step with headerFields by hand: eleven cells in the same order, which differs
    // from the order of the members.
    return {formatNumber(rt),    formatNumber(mobility), label,
            label_NN,            formatNumber(score_NN), label_Dens2D,
            formatNumber(score_Dens2D), formatNumber(dRT_rel), formatNumber(dM_rel),
            formatNumber(dRT_abs),      formatNumber(dM_abs)};
  }

  String HitTableRow::formatNumber(double x) { return std::isnan(x) ? String("NA") : String(x); }

  namespace HitListWriterAlgorithm
  {
    String separatorFromOption(const String& text)
    {
      String separator;
      for (std::size_t i = 0; i < text.size(); ++i)
      {
        // The length test comes before the look ahead, so a lone backslash at the end is copied as
        // it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't')
        {
          separator += '\t';
          // Passes over the 't' that belongs to the escape.
          ++i;
        }
        else
        {
          separator += text[i];
        }
      }
      return separator;
    }

    std::map<String, std::size_t> indexDatabase(const ConsensusMap& database, const String& label_key)
    {
      std::map<String, std::size_t> index;
      for (std::size_t k = 0; k < database.size(); ++k)
      {
        if (!database[k].metaValueExists(label_key))
        {
          throw Exception::MissingInformation(
              tool_source, 198, "<unknown>",
              "Error: Database is missing meta values for the label. Expected key '" + label_key +
                  "' not found. Are you sure this is a proper DB and your 'label_string' parameter is correct?");
        }
        // Labels are compared as text; rowOf reads the element's label through toString as well.
        const String label = database[k].getMetaValue(label_key).toString();
        // emplace keeps the existing entry and returns false for a repeated label, which would
        // make the match ambiguous.
        if (!index.emplace(label, k).second)
        {
          throw Exception::Precondition(tool_source, 194, "<unknown>",
                                        "Error: Database has duplicate entries for label '" + label +
                                            "'. Please fix your DB!");
        }
      }
      return index;
    }

    HitTableRow rowOf(const BaseFeature& element, std::size_t index, const ConsensusMap& database,
                      const std::map<String, std::size_t>& database_index, const String& label_key,
                      std::ostream& warnings)
    {
      HitTableRow row;
      row.rt = element.getRT();
      row.mobility = element.getMZ();
      readText(element, label_key, row.label, warnings);
      readText(element, stable_pair_label_key, row.label_NN, warnings);
      readNumber(element, index, stable_pair_quality_key, row.score_NN, warnings);
      readText(element, density_label_key, row.label_Dens2D, warnings);
      readNumber(element, index, density_quality_key, row.score_Dens2D, warnings);

      // An element without a label has been warned about above and gets no distances; it is not
      // treated as missing from the database.
      if (database.empty() || row.label.empty()) return row;
      const auto found = database_index.find(row.label);
      if (found == database_index.end())
      {
        throw Exception::MissingInformation(tool_source, 238, "<unknown>",
                                            "Error: Database is missing meta values for the label. Expected label '" +
                                                row.label +
                                                "' is present in query, but missing in DB! Please use the proper DB!");
      }
      const ConsensusFeature& entry = database[found->second];
      row.dRT_abs = std::fabs(entry.getRT() - row.rt);
      row.dM_abs = std::fabs(entry.getMZ() - row.mobility);
      // Percent of the database value, not of the measured one: entry RT 200 and element RT 190
      // give 10 absolute and 5 relative. An entry value of 0 gives "inf", or "NA" when the
      // distance is 0 too.
      row.dRT_rel = row.dRT_abs / entry.getRT() * 100.0;
      row.dM_rel = row.dM_abs / entry.getMZ() * 100.0;
      return row;
    }
  }
}
