#include <Tarvex/FORMAT/IdXMLFile.h>

#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/FORMAT/XMLWriter.h>

#include <xercesc/sax/Locator.hpp>

#include <cstdint>
#include <map>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    using Internal::XMLHandler;
    using Internal::XMLWriter;

    const char* typeName(DataValue::DataType type)
    {
      switch (type)
      {
        case DataValue::STRING_VALUE: return "string";
        case DataValue::INT_VALUE: return "int";
        case DataValue::DOUBLE_VALUE: return "float";
        case DataValue::STRING_LIST: return "stringList";
        case DataValue::INT_LIST: return "intList";
        case DataValue::DOUBLE_LIST: return "floatList";
        default: return "empty";
      }
    }

    class IdXMLWriter : public XMLHandler
    {
    public:
      IdXMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                  const std::vector<PeptideIdentification>& peptides, const String& document_id)
          : XMLHandler(filename, version), proteins_(proteins), peptides_(peptides), document_id_(document_id) {}

      void writeDocument(std::ostream& os) override
      {
        XMLWriter xml(os, file_);
        xml.declaration("UTF-8");
        xml.start("IdXML").attribute("version", version_);
        if (!document_id_.empty()) xml.attribute("id", document_id_);
        xml.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
            .attribute("xsi:noNamespaceSchemaLocation", "idXML.xsd")
            .open();
        for (const ProteinIdentification& run : proteins_) writeRun(xml, run);
        for (const PeptideIdentification& id : peptides_) writePeptideIdentification(xml, id);
        xml.end();
        xml.flush();
      }

    private:
      static void writeUserParams(XMLWriter& xml, const MetaInfoInterface& meta)
      {
        for (const auto& [name, value] : meta.metaValues())
        {
          const DataValue::DataType type = value.valueType();
          xml.start("UserParam").attribute("name", name).attribute("type", typeName(type));
          const bool list = type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
          if (!list && type != DataValue::EMPTY_VALUE) xml.attribute("value", value);
          if (value.hasUnit()) xml.attribute("unit", value.getUnit());
          if (!list)
          {
            xml.empty();
            continue;
          }
          xml.open();
          if (type == DataValue::STRING_LIST)
            for (const String& item : value.toStringList()) xml.start("Item").attribute("value", item).empty();
          if (type == DataValue::INT_LIST)
            for (int item : value.toIntList()) xml.start("Item").attribute("value", item).empty();
          if (type == DataValue::DOUBLE_LIST)
            for (double item : value.toDoubleList()) xml.start("Item").attribute("value", item).empty();
          xml.end();
        }
      }

      static void writeSearchParameters(XMLWriter& xml, const ProteinIdentification::SearchParameters& sp)
      {
        xml.start("SearchParameters")
            .attribute("db", sp.db)
            .attribute("db_version", sp.db_version)
            .attribute("taxonomy", sp.taxonomy)
            .attribute("charges", sp.charges)
            .attribute("mass_type", sp.mass_type == ProteinIdentification::AVERAGE ? "average" : "monoisotopic")
            .attribute("enzyme", ProteinIdentification::getEnzymeName(sp.digestion_enzyme))
            .attribute("missed_cleavages", sp.missed_cleavages)
            .attribute("fragment_mass_tolerance", sp.fragment_mass_tolerance)
            .attribute("fragment_mass_tolerance_ppm", sp.fragment_mass_tolerance_ppm)
            .attribute("precursor_mass_tolerance", sp.precursor_mass_tolerance)
            .attribute("precursor_mass_tolerance_ppm", sp.precursor_mass_tolerance_ppm)
            .open();
        for (const String& mod : sp.fixed_modifications) xml.start("FixedModification").attribute("name", mod).empty();
        for (const String& mod : sp.variable_modifications)
          xml.start("VariableModification").attribute("name", mod).empty();
        writeUserParams(xml, sp);
        xml.end();
      }

      static void writeRun(XMLWriter& xml, const ProteinIdentification& run)
      {
        xml.start("IdentificationRun")
            .attribute("identifier", run.getIdentifier())
            .attribute("search_engine", run.getSearchEngine())
            .attribute("search_engine_version", run.getSearchEngineVersion());
        if (run.getDateTime().isValid()) xml.attribute("date", run.getDateTime().get());
        xml.attribute("score_type", run.getScoreType())
            .attribute("higher_score_better", run.isHigherScoreBetter())
            .attribute("significance_threshold", run.getSignificanceThreshold())
            .open();
        writeSearchParameters(xml, run.getSearchParameters());
        for (const String& file : run.getSpectraFiles()) xml.start("SpectraFile").attribute("location", file).empty();
        for (const ProteinHit& hit : run.getHits())
        {
          xml.start("ProteinHit")
              .attribute("accession", hit.getAccession())
              .attribute("score", hit.getScore())
              .attribute("rank", hit.getRank())
              .attribute("sequence", hit.getSequence())
              .attribute("description", hit.getDescription())
              .attribute("coverage", hit.getCoverage());
          if (hit.isMetaEmpty())
          {
            xml.empty();
            continue;
          }
          xml.open();
          writeUserParams(xml, hit);
          xml.end();
        }
        writeUserParams(xml, run);
        xml.end();
      }

      static void writeEvidence(XMLWriter& xml, const PeptideEvidence& evidence)
      {
        xml.start("PeptideEvidence").attribute("protein", evidence.getProteinAccession());
        if (evidence.getStart() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("start", evidence.getStart());
        if (evidence.getEnd() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("end", evidence.getEnd());
        if (evidence.getAABefore() != PeptideEvidence::UNKNOWN_AA)
          xml.attribute("aa_before", String(evidence.getAABefore()));
        if (evidence.getAAAfter() != PeptideEvidence::UNKNOWN_AA)
          xml.attribute("aa_after", String(evidence.getAAAfter()));
        xml.empty();
      }

      static void writePeptideIdentification(XMLWriter& xml, const PeptideIdentification& id)
      {
        xml.start("PeptideIdentification")
            .attribute("identifier", id.getIdentifier())
            .attribute("score_type", id.getScoreType())
            .attribute("higher_score_better", id.isHigherScoreBetter())
            .attribute("significance_threshold", id.getSignificanceThreshold());
        if (id.hasRT()) xml.attribute("RT", id.getRT());
        if (id.hasMZ()) xml.attribute("MZ", id.getMZ());
        xml.open();
        for (const PeptideHit& hit : id.getHits())
        {
          xml.start("PeptideHit")
              .attribute("sequence", hit.getSequence().toString())
              .attribute("charge", hit.getCharge())
              .attribute("score", hit.getScore())
              .attribute("rank", hit.getRank())
              .open();
          for (const PeptideEvidence& evidence : hit.getPeptideEvidences()) writeEvidence(xml, evidence);
          writeUserParams(xml, hit);
          xml.end();
        }
        writeUserParams(xml, id);
        xml.end();
      }

      const std::vector<ProteinIdentification>& proteins_;
      const std::vector<PeptideIdentification>& peptides_;
      String document_id_;
    };

    /// The SAX2 events of an idXML document. Every element is checked against its parent, so
    /// nesting is bounded by the format.
    class IdXMLReader : public XMLHandler
    {
    public:
      IdXMLReader(const String& filename, const String& version) : XMLHandler(filename, version) {}

      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      String document_id;

      void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }

      void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xercesc::Attributes& attributes) override
      {
        const String element = sm_.convert(qname);
        attributes_.clear();
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
          attributes_[sm_.convert(attributes.getQName(i))] = sm_.convert(attributes.getValue(i));
        const String parent = open_tags_.empty() ? String() : open_tags_.back();
        open_tags_.push_back(element);

        if (element == "IdXML") return startDocument_(parent);
        if (element == "IdentificationRun") return startRun_(parent);
        if (element == "SearchParameters") return startSearchParameters_(parent);
        if (element == "FixedModification" || element == "VariableModification") return startModification_(element, parent);
        if (element == "SpectraFile") return startSpectraFile_(parent);
        if (element == "ProteinHit") return startProteinHit_(parent);
        if (element == "PeptideIdentification") return startPeptideIdentification_(parent);
        if (element == "PeptideHit") return startPeptideHit_(parent);
        if (element == "PeptideEvidence") return startEvidence_(parent);
        if (element == "UserParam") return startUserParam_(parent);
        if (element == "Item") return startItem_(parent);
        fail_("unknown element '" + element + "'");
      }

      void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override
      {
        if (!open_tags_.empty() && open_tags_.back() == "UserParam") finishUserParam_();
        if (!open_tags_.empty()) open_tags_.pop_back();
      }

    private:
      [[noreturn]] void fail_(const String& message) const
      {
        const auto line = locator_ ? static_cast<unsigned int>(locator_->getLineNumber()) : 0u;
        const auto column = locator_ ? static_cast<unsigned int>(locator_->getColumnNumber()) : 0u;
        fatalError(LOAD, message, line, column);
      }

      void expectParent_(const String& parent, const char* wanted) const
      {
        if (parent != wanted) fail_("element '" + open_tags_.back() + "' outside of '" + wanted + "'");
      }

      bool has_(const char* name) const { return attributes_.count(name) > 0; }

      String text_(const char* name, const String& fallback = String()) const
      {
        auto it = attributes_.find(name);
        return it == attributes_.end() ? fallback : it->second;
      }

      String required_(const char* name) const
      {
        auto it = attributes_.find(name);
        if (it == attributes_.end()) fail_("element '" + open_tags_.back() + "' lacks the attribute '" + name + "'");
        return it->second;
      }

      double double_(const String& text, const char* what) const
      {
        try
        {
          return text.toDouble();
        }
        catch (const Exception::ConversionError&)
        {
          fail_("'" + text + "' is not a number (" + what + ")");
        }
      }

      long long int_(const String& text, const char* what) const
      {
        try
        {
          return text.toInt64();
        }
        catch (const Exception::ConversionError&)
        {
          fail_("'" + text + "' is not an integer (" + what + ")");
        }
      }

      int int32_(const String& text, const char* what) const
      {
        const long long value = int_(text, what);
        if (value < INT32_MIN || value > INT32_MAX) fail_("'" + text + "' is out of range (" + what + ")");
        return static_cast<int>(value);
      }

      unsigned int unsigned_(const String& text, const char* what) const
      {
        const long long value = int_(text, what);
        if (value < 0 || value > UINT32_MAX) fail_("'" + text + "' is out of range (" + what + ")");
        return static_cast<unsigned int>(value);
      }

      bool bool_(const char* name, bool fallback) const
      {
        if (!has_(name)) return fallback;
        const String value = text_(name);
        if (value == "true" || value == "1") return true;
        if (value == "false" || value == "0") return false;
        fail_("'" + value + "' is not a truth value (" + name + ")");
      }

      char residue_(const char* name) const
      {
        if (!has_(name)) return PeptideEvidence::UNKNOWN_AA;
        const String value = text_(name);
        if (value.size() != 1) fail_("'" + value + "' is not one residue (" + name + ")");
        return value[0];
      }

      void startDocument_(const String& parent)
      {
        if (!parent.empty()) fail_("nested 'IdXML' element");
        seen_root_ = true;
        const String version = required_("version");
        if (!version.hasPrefix("1.")) fail_("unsupported idXML version '" + version + "'");
        document_id = text_("id");
      }

      void startRun_(const String& parent)
      {
        expectParent_(parent, "IdXML");
        ProteinIdentification run;
        run.setIdentifier(text_("identifier"));
        run.setSearchEngine(text_("search_engine"));
        run.setSearchEngineVersion(text_("search_engine_version"));
        if (has_("date"))
        {
          DateTime date;
          try
          {
            date.set(text_("date"));
          }
          catch (const Exception::ParseError&)
          {
            fail_("'" + text_("date") + "' is not a date");
          }
          run.setDateTime(date);
        }
        run.setScoreType(text_("score_type"));
        run.setHigherScoreBetter(bool_("higher_score_better", true));
        run.setSignificanceThreshold(double_(text_("significance_threshold", "0"), "significance_threshold"));
        proteins.push_back(run);
      }

      void startSearchParameters_(const String& parent)
      {
        expectParent_(parent, "IdentificationRun");
        auto& sp = proteins.back().getSearchParameters();
        sp.db = text_("db");
        sp.db_version = text_("db_version");
        sp.taxonomy = text_("taxonomy");
        sp.charges = text_("charges");
        const String mass_type = text_("mass_type", "monoisotopic");
        if (mass_type != "monoisotopic" && mass_type != "average") fail_("unknown mass type '" + mass_type + "'");
        sp.mass_type = mass_type == "average" ? ProteinIdentification::AVERAGE : ProteinIdentification::MONOISOTOPIC;
        sp.digestion_enzyme = ProteinIdentification::getEnzymeByName(text_("enzyme"));
        sp.missed_cleavages = unsigned_(text_("missed_cleavages", "0"), "missed_cleavages");
        sp.fragment_mass_tolerance = double_(text_("fragment_mass_tolerance", "0"), "fragment_mass_tolerance");
        sp.fragment_mass_tolerance_ppm = bool_("fragment_mass_tolerance_ppm", false);
        sp.precursor_mass_tolerance = double_(text_("precursor_mass_tolerance", "0"), "precursor_mass_tolerance");
        sp.precursor_mass_tolerance_ppm = bool_("precursor_mass_tolerance_ppm", false);
      }

      void startModification_(const String& element, const String& parent)
      {
        expectParent_(parent, "SearchParameters");
        auto& sp = proteins.back().getSearchParameters();
        (element == "FixedModification" ? sp.fixed_modifications : sp.variable_modifications).push_back(required_("name"));
      }

      void startSpectraFile_(const String& parent)
      {
        expectParent_(parent, "IdentificationRun");
        StringList files = proteins.back().getSpectraFiles();
        files.push_back(required_("location"));
        proteins.back().setSpectraFiles(files);
      }

      void startProteinHit_(const String& parent)
      {
        expectParent_(parent, "IdentificationRun");
        ProteinHit hit;
        hit.setAccession(required_("accession"));
        hit.setScore(double_(text_("score", "0"), "score"));
        hit.setRank(unsigned_(text_("rank", "0"), "rank"));
        hit.setSequence(text_("sequence"));
        hit.setDescription(text_("description"));
        hit.setCoverage(double_(text_("coverage", "-1"), "coverage"));
        proteins.back().insertHit(hit);
      }

      void startPeptideIdentification_(const String& parent)
      {
        expectParent_(parent, "IdXML");
        PeptideIdentification id;
        id.setIdentifier(text_("identifier"));
        id.setScoreType(text_("score_type"));
        id.setHigherScoreBetter(bool_("higher_score_better", true));
        id.setSignificanceThreshold(double_(text_("significance_threshold", "0"), "significance_threshold"));
        if (has_("RT")) id.setRT(double_(text_("RT"), "RT"));
        if (has_("MZ")) id.setMZ(double_(text_("MZ"), "MZ"));
        peptides.push_back(id);
      }

      void startPeptideHit_(const String& parent)
      {
        expectParent_(parent, "PeptideIdentification");
        PeptideHit hit;
        const String sequence = required_("sequence");
        try
        {
          hit.setSequence(AASequence::fromString(sequence));
        }
        catch (const Exception::ParseError&)
        {
          fail_("'" + sequence + "' is not a peptide sequence");
        }
        hit.setCharge(int32_(text_("charge", "0"), "charge"));
        hit.setScore(double_(required_("score"), "score"));
        hit.setRank(unsigned_(text_("rank", "0"), "rank"));
        peptides.back().insertHit(hit);
      }

      void startEvidence_(const String& parent)
      {
        expectParent_(parent, "PeptideHit");
        PeptideEvidence evidence(required_("protein"));
        if (has_("start")) evidence.setStart(int32_(text_("start"), "start"));
        if (has_("end")) evidence.setEnd(int32_(text_("end"), "end"));
        evidence.setAABefore(residue_("aa_before"));
        evidence.setAAAfter(residue_("aa_after"));
        peptides.back().getHits().back().addPeptideEvidence(evidence);
      }

      MetaInfoInterface& metaOf_(const String& parent)
      {
        if (parent == "SearchParameters") return proteins.back().getSearchParameters();
        if (parent == "ProteinHit") return proteins.back().getHits().back();
        if (parent == "IdentificationRun") return proteins.back();
        if (parent == "PeptideHit") return peptides.back().getHits().back();
        if (parent == "PeptideIdentification") return peptides.back();
        fail_("element 'UserParam' inside '" + parent + "'");
      }

      void startUserParam_(const String& parent)
      {
        param_target_ = &metaOf_(parent);
        param_name_ = required_("name");
        param_type_ = required_("type");
        param_unit_ = text_("unit");
        param_items_.clear();
        if (param_type_ == "string" || param_type_ == "int" || param_type_ == "float")
          param_value_ = required_("value");
        else if (param_type_ != "stringList" && param_type_ != "intList" && param_type_ != "floatList" && param_type_ != "empty")
          fail_("unknown type '" + param_type_ + "' of the user parameter '" + param_name_ + "'");
      }

      void startItem_(const String& parent)
      {
        expectParent_(parent, "UserParam");
        if (!param_type_.hasSuffix("List")) fail_("list item in the " + param_type_ + " parameter '" + param_name_ + "'");
        param_items_.push_back(required_("value"));
      }

      void finishUserParam_()
      {
        DataValue value;
        if (param_type_ == "string") value = DataValue(param_value_);
        if (param_type_ == "int") value = DataValue(int_(param_value_, "user parameter"));
        if (param_type_ == "float") value = DataValue(double_(param_value_, "user parameter"));
        if (param_type_ == "stringList") value = DataValue(param_items_);
        if (param_type_ == "intList")
        {
          IntList items;
          for (const String& item : param_items_) items.push_back(int32_(item, "user parameter"));
          value = DataValue(items);
        }
        if (param_type_ == "floatList")
        {
          DoubleList items;
          for (const String& item : param_items_) items.push_back(double_(item, "user parameter"));
          value = DataValue(items);
        }
        if (!param_unit_.empty()) value.setUnit(param_unit_);
        param_target_->setMetaValue(param_name_, value);
      }

      const xercesc::Locator* locator_ = nullptr;
      std::map<String, String> attributes_;
      bool seen_root_ = false;
      MetaInfoInterface* param_target_ = nullptr;
      String param_name_, param_type_, param_value_, param_unit_;
      StringList param_items_;

    public:
      bool sawRoot() const { return seen_root_; }
    };
  }

  void IdXMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                       std::vector<PeptideIdentification>& peptides) const
  {
    String document_id;
    load(filename, proteins, peptides, document_id);
  }

  void IdXMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                       std::vector<PeptideIdentification>& peptides, String& document_id) const
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    IdXMLReader reader(filename, getVersion());
    Internal::SAX2Reader(false).parseFile(filename, reader, "idXML file");
    if (!reader.sawRoot())
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename, "not an idXML file (no IdXML element)");
    proteins = std::move(reader.proteins);
    peptides = std::move(reader.peptides);
    document_id = reader.document_id;
  }

  void IdXMLFile::store(const String& filename, const std::vector<ProteinIdentification>& proteins,
                        const std::vector<PeptideIdentification>& peptides, const String& document_id) const
  {
    IdXMLWriter writer(filename, getVersion(), proteins, peptides, document_id);
    save_(filename, &writer);
  }
}
