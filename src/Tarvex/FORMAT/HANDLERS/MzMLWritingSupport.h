#pragma once
// What the writing parts of MzMLHandler share: term and parameter lines and the processing
// entries of the document head.

#include <Tarvex/CONCEPT/BlockPipeline.h>
#include <Tarvex/CONCEPT/ParallelFor.h>
#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLEnumTerms.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace Tarvex::Internal
{
  namespace MzMLWriting
  {
    inline String indent(unsigned int depth) { return String(depth, '\t'); }

    /// The text of a parameter value; a double in the shortest form that reads back to it.
    inline String valueText(const DataValue& value)
    {
      if (value.valueType() == DataValue::DOUBLE_VALUE) return String::shortest(static_cast<double>(value));
      return value.toString();
    }

    /// The first spectrum id that an earlier spectrum already has; null when all differ.
    template <typename PeakMapT>
    const String* firstDuplicateId(const PeakMapT& map)
    {
      std::unordered_set<std::string_view> seen;
      seen.reserve(map.size());
      for (const auto& spectrum : map)
        if (!seen.insert(spectrum.getNativeID()).second) return &spectrum.getNativeID();
      return nullptr;
    }

    /// A unit of a fixed-term line: accession, name, vocabulary.
    struct Unit
    {
      const char* accession;
      const char* name;
      const char* cv;
    };

    inline constexpr Unit unit_mz{"MS:1000040", "m/z", "MS"};
    inline constexpr Unit unit_second{"UO:0000010", "second", "UO"};

    /// A fixed PSI-MS term line: cvParam with cvRef "MS", accession, name, optional value and
    /// unit, closed by " />". `value` is already text.
    inline void term(std::ostream& os, unsigned int depth, const char* accession, const char* name)
    {
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << accession << "\" name=\"" << name << "\" />\n";
    }

    template <typename ValueT>
    void term(std::ostream& os, unsigned int depth, const char* accession, const char* name, const ValueT& value,
              std::optional<Unit> unit = std::nullopt)
    {
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << accession << "\" name=\"" << name
         << "\" value=\"" << value << "\"";
      if (unit)
      {
        os << " unitAccession=\"" << unit->accession << "\" unitName=\"" << unit->name << "\" unitCvRef=\""
           << unit->cv << "\"";
      }
      os << " />\n";
    }

    /// A term looked up in the vocabulary (accession and escaped name), cvRef "MS".
    inline void foundTerm(std::ostream& os, unsigned int depth, const ControlledVocabulary::CVTerm& found)
    {
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << XMLHandler::writeXMLEscape(found.id)
         << "\" name=\"" << XMLHandler::writeXMLEscape(found.name) << "\" />\n";
    }

    inline void userParam(std::ostream& os, unsigned int depth, const char* name, const String& value)
    {
      os << indent(depth) << "<userParam name=\"" << name << "\" type=\"xsd:string\" value=\""
         << XMLHandler::writeXMLEscape(value) << "\" />\n";
    }

    template <typename EnumT, std::size_t N>
    void codeTerm(std::ostream& os, unsigned int depth, const MzMLEnumTerms::EnumTerm<EnumT> (&table)[N], EnumT value)
    {
      if (const auto* row = MzMLEnumTerms::findValue(table, value)) term(os, depth, row->accession, row->name);
    }

    /// The dataProcessing and software entries of the document head, in writing order.
    struct ProcessingEntry
    {
      String id;
      const std::vector<DataProcessing>* records;
    };

    /// The processing entry ids of the extra arrays: float arrays of spectra keep
    /// "dp_sp_<i>_bi_<j>"; the other kinds get their own infix so that every reference
    /// names an element that is written.
    inline String arrayProcessingId(const char* owner, std::size_t index, const char* kind, std::size_t j)
    {
      return String("dp_") + owner + "_" + String(static_cast<unsigned long long>(index)) + "_" + kind + "_" +
             String(static_cast<unsigned long long>(j));
    }

    template <typename ContainerT>
    void addArrayProcessing(std::vector<ProcessingEntry>& entries, const ContainerT& container, const char* owner,
                            std::size_t index, bool all_float_arrays)
    {
      const auto& floats = container.getFloatDataArrays();
      for (std::size_t j = 0; j < floats.size(); ++j)
      {
        if (all_float_arrays || !floats[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bi", j), &floats[j].getDataProcessing()});
        }
      }
      const auto& integers = container.getIntegerDataArrays();
      for (std::size_t j = 0; j < integers.size(); ++j)
      {
        if (!integers[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bii", j), &integers[j].getDataProcessing()});
        }
      }
      const auto& strings = container.getStringDataArrays();
      for (std::size_t j = 0; j < strings.size(); ++j)
      {
        if (!strings[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bis", j), &strings[j].getDataProcessing()});
        }
      }
    }

    /// Every processing entry of the document: the lists, then the extra arrays of spectra
    /// and chromatograms.
    template <typename PeakMapT>
    std::vector<ProcessingEntry> processingEntries(const PeakMapT& map,
                                                   const std::vector<std::vector<DataProcessing>>& lists)
    {
      static const std::vector<DataProcessing> none;
      std::vector<ProcessingEntry> entries;
      if (lists.empty()) entries.push_back({"dp_sp_0", &none});
      for (std::size_t k = 0; k < lists.size(); ++k)
      {
        entries.push_back({"dp_sp_" + String(static_cast<unsigned long long>(k)), &lists[k]});
      }
      for (std::size_t i = 0; i < map.size(); ++i) addArrayProcessing(entries, map[i], "sp", i, true);
      const auto& chromatograms = map.getChromatograms();
      for (std::size_t i = 0; i < chromatograms.size(); ++i)
      {
        addArrayProcessing(entries, chromatograms[i], "ch", i, false);
      }
      return entries;
    }
  }
}
