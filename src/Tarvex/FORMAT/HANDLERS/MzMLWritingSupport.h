#pragma once
// What the writing parts of MzMLHandler share: term and parameter lines and the processing
// entries of the document head.

#include <Tarvex/CONCEPT/BlockPipeline.h>
#include <Tarvex/CONCEPT/ParallelFor.h>
#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLEnumTerms.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>
#include <Tarvex/FORMAT/XMLWriter.h>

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
    using Close = XMLWriter::Close;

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

    /// Starts the cvParam of a PSI-MS term: cvRef "MS", accession, name.
    inline XMLWriter& startTerm(XMLWriter& xml, unsigned int depth, std::string_view accession, std::string_view name)
    {
      return xml.startAt(depth, "cvParam").attribute("cvRef", "MS").attribute("accession", accession).attribute("name",
                                                                                                                 name);
    }

    inline void addUnit(XMLWriter& xml, const Unit& unit)
    {
      xml.attribute("unitAccession", unit.accession).attribute("unitName", unit.name).attribute("unitCvRef", unit.cv);
    }

    /// A fixed PSI-MS term line without value, closed by " />" (or `close`).
    inline void term(XMLWriter& xml, unsigned int depth, const char* accession, const char* name,
                     Close close = Close::spaced)
    {
      startTerm(xml, depth, accession, name).empty(close);
    }

    /// A fixed PSI-MS term line with a value (a text, an integer, or a double: a float is
    /// written as its double) and an optional unit, closed by " />".
    template <typename ValueT>
    void term(XMLWriter& xml, unsigned int depth, const char* accession, const char* name, const ValueT& value,
              std::optional<Unit> unit = std::nullopt)
    {
      startTerm(xml, depth, accession, name).attribute("value", value);
      if (unit) addUnit(xml, *unit);
      xml.empty(Close::spaced);
    }

    /// A term looked up in the vocabulary (accession and name), cvRef "MS".
    inline void foundTerm(XMLWriter& xml, unsigned int depth, const ControlledVocabulary::CVTerm& found)
    {
      startTerm(xml, depth, found.id, found.name).empty(Close::spaced);
    }

    inline void userParam(XMLWriter& xml, unsigned int depth, const char* name, std::string_view value)
    {
      xml.startAt(depth, "userParam")
          .attribute("name", name)
          .attribute("type", "xsd:string")
          .attribute("value", value)
          .empty(Close::spaced);
    }

    /// The target, lower and upper offset terms of an isolation window (precursor or product).
    inline void isolationWindowTerms(XMLWriter& xml, double target, double lower, double upper)
    {
      term(xml, 7, "MS:1000827", "isolation window target m/z", target, unit_mz);
      term(xml, 7, "MS:1000828", "isolation window lower offset", lower, unit_mz);
      term(xml, 7, "MS:1000829", "isolation window upper offset", upper, unit_mz);
    }

    template <typename EnumT, std::size_t N>
    void codeTerm(XMLWriter& xml, unsigned int depth, const MzMLEnumTerms::EnumTerm<EnumT> (&table)[N], EnumT value)
    {
      if (const auto* row = MzMLEnumTerms::findValue(table, value)) term(xml, depth, row->accession, row->name);
    }

    /// The compression term of an array (see MzMLHandlerHelper::getCompressionTerm_).
    inline void compressionTerm(XMLWriter& xml, unsigned int depth, const MzMLHandlerHelper::Term& compression)
    {
      term(xml, depth, compression.accession, compression.name);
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
