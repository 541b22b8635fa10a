/*
 * Writes protein and peptide identifications as an idXML document and reads them back. Storing
 * goes through a writer that puts the runs first and then pulls peptide identifications one by one
 * from a callback until it returns null. Loading feeds SAX events to a reader whose start handlers
 * append each run, identification or hit to the results at once, so nested elements find their
 * owner through back(). User parameters differ: they gather in member fields and attach when their
 * element ends. Both sides must agree on names, defaults and omitted attributes for a stored
 * document to load unchanged.
 */
#include <Tarvex/FORMAT/IdXMLFile.h>

#include "IdentificationChecks.h"

#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/FORMAT/XMLWriter.h>

#include <ostream>

namespace Tarvex
{
  namespace
  {
    using Internal::XMLHandler;
    using Internal::XMLWriter;

    // These names are the file's vocabulary for the type attribute, and startUserParam_ compares
    // against the same strings, so a change here needs one there. A double is called "float", and
    // an empty value falls to the default.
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

    // Holds references to the caller's runs and callback and turns them into one document. Each
    // helper closes the elements it starts, so the helpers can be nested freely.
    class IdXMLWriter : public XMLHandler
    {
    public:
      IdXMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                  const IdXMLFile::NextIdentification& next, const String& document_id)
          : XMLHandler(filename, version), proteins_(proteins), next_(next), document_id_(document_id) {}

      void writeDocument(std::ostream& os) override
      {
        XMLWriter xml(os, file_);
        xml.declaration("UTF-8");
        xml.start("IdXML").attribute("version", version_);
        // An empty id is left out; startDocument_ turns the missing attribute back into an empty
        // string.
        if (!document_id_.empty()) xml.attribute("id", document_id_);
        xml.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
            .attribute("xsi:noNamespaceSchemaLocation", "idXML.xsd")
            .open();
        // The runs are complete before the first call of next_. Each returned identification is
        // written before the next call, so the callback may reuse a single object for all of them.
        for (const ProteinIdentification& run : proteins_) writeRun(xml, run);
        while (const PeptideIdentification* id = next_()) writePeptideIdentification(xml, *id);
        xml.end();
        xml.flush();
      }

    private:
      // Writes one UserParam per meta value inside whatever element is open, which is how the
      // reader later knows the owner. A scalar 5 becomes type "int" with value "5", while the list
      // {1, 2} becomes type "intList" with two Item children.
      static void writeUserParams(XMLWriter& xml, const MetaInfoInterface& meta)
      {
        for (const auto& [name, value] : meta.metaValues())
        {
          const DataValue::DataType type = value.valueType();
          xml.start("UserParam").attribute("name", name).attribute("type", typeName(type));
          const bool list = type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
          // Lists keep their values in Item children and an empty value has none to write, so the
          // type alone tells the reader what to restore.
          if (!list && type != DataValue::EMPTY_VALUE) xml.attribute("value", value);
          // The unit has to come before empty() or open(), while the start tag still takes
          // attributes.
          if (value.hasUnit()) xml.attribute("unit", value.getUnit());
          if (!list)
          {
            xml.empty();
            continue;
          }
          // An empty list still gets its element, without Items, and so loads as an empty list
          // rather than as an empty value.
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

      // Modifications and the user parameters of the search are children of this element, so they
      // must be written before it ends.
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

      // Writes a run in the order of attributes, search parameters, spectra files, protein hits
      // and finally its own user parameters.
      static void writeRun(XMLWriter& xml, const ProteinIdentification& run)
      {
        xml.start("IdentificationRun")
            .attribute("identifier", run.getIdentifier())
            .attribute("search_engine", run.getSearchEngine())
            .attribute("search_engine_version", run.getSearchEngineVersion());
        // An invalid date is omitted instead of written as text the reader would have to parse.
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
          // Without meta values the hit has no children, so it is closed as an empty element and
          // the rest of the loop body is skipped.
          if (hit.isMetaEmpty())
          {
            xml.empty();
            continue;
          }
          xml.open();
          writeUserParams(xml, hit);
          xml.end();
        }
        // These belong to the run itself: the last hit is already closed, so the parent the reader
        // sees is IdentificationRun.
        writeUserParams(xml, run);
        xml.end();
      }

      // Unknown positions and residues are left out rather than written as their sentinel values;
      // startEvidence_ treats a missing attribute as unknown or leaves it unset.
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

      // Writes one identification with its hits; the retention time and m/z appear only if they
      // are set, so that an unset value does not come back as a number.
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
          // Checked before the hit's element starts. The limit is the one startPeptideHit_
          // applies, so a charge that passes here is also accepted on loading.
          Internal::requireStorableCharge(xml.filename(), id, hit);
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
        // Comes after the last hit has ended, so the parameters attach to the identification and
        // not to a hit.
        writeUserParams(xml, id);
        xml.end();
      }

      // Both references are borrowed: the runs and the callback must outlive the writer.
      const std::vector<ProteinIdentification>& proteins_;
      const IdXMLFile::NextIdentification& next_;
      String document_id_;
    };

    // Numbers that tie the element table to the switches of the reader. A new element needs an
    // entry here, a row in the table and a case in startElement_.
    enum Element
    {
      ID_XML,
      IDENTIFICATION_RUN,
      SEARCH_PARAMETERS,
      FIXED_MODIFICATION,
      VARIABLE_MODIFICATION,
      SPECTRA_FILE,
      PROTEIN_HIT,
      PEPTIDE_IDENTIFICATION,
      PEPTIDE_HIT,
      PEPTIDE_EVIDENCE,
      USER_PARAM,
      ITEM
    };

    // Each row gives an element's number, its name and the parents it may have, separated by
    // spaces; the root has none. The handlers rely on these parents when they call back() without
    // checking for an empty vector. The table is static because readers keep using it by address
    // after this returns.
    const Internal::XMLElementTable& idXMLElements()
    {
      static const Internal::XMLElementTable table(
          "an idXML document",
          {{ID_XML, u"IdXML", u""},
           {IDENTIFICATION_RUN, u"IdentificationRun", u"IdXML"},
           {SEARCH_PARAMETERS, u"SearchParameters", u"IdentificationRun"},
           {FIXED_MODIFICATION, u"FixedModification", u"SearchParameters"},
           {VARIABLE_MODIFICATION, u"VariableModification", u"SearchParameters"},
           {SPECTRA_FILE, u"SpectraFile", u"IdentificationRun"},
           {PROTEIN_HIT, u"ProteinHit", u"IdentificationRun"},
           {PEPTIDE_IDENTIFICATION, u"PeptideIdentification", u"IdXML"},
           {PEPTIDE_HIT, u"PeptideHit", u"PeptideIdentification"},
           {PEPTIDE_EVIDENCE, u"PeptideEvidence", u"PeptideHit"},
           {USER_PARAM, u"UserParam", u"IdentificationRun SearchParameters ProteinHit PeptideIdentification PeptideHit"},
           {ITEM, u"Item", u"UserParam"}});
      return table;
    }

    /// The SAX2 events of an idXML document. Every element is checked against its parent, so
    /// nesting is bounded by the format.
    class IdXMLReader : public Internal::SAXHandler
    {
    public:
      IdXMLReader(const String& filename, const String& version)
          : Internal::SAXHandler(filename, version, &idXMLElements())
      {
      }

      // Results grow here during parsing, and the caller's vectors are replaced only after it has
      // succeeded.
      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      String document_id;

    private:
      using Attributes = xercesc::Attributes;

      // Dispatches on the element number. The cases that use proteins.back() are reached only
      // inside an IdentificationRun, whose own start has already appended the run.
      void startElement_(int element, const XMLCh*, const Attributes& attributes) override
      {
        switch (element)
        {
          case ID_XML: startDocument_(attributes); break;
          case IDENTIFICATION_RUN: startRun_(attributes); break;
          case SEARCH_PARAMETERS: startSearchParameters_(attributes); break;
          case FIXED_MODIFICATION:
            proteins.back().getSearchParameters().fixed_modifications.push_back(attributeAs_<String>(attributes, u"name"));
            break;
          case VARIABLE_MODIFICATION:
            proteins.back().getSearchParameters().variable_modifications.push_back(
                attributeAs_<String>(attributes, u"name"));
            break;
          case SPECTRA_FILE:
          {
            // The list is copied, extended and set back, which keeps the files in document order.
            StringList files = proteins.back().getSpectraFiles();
            files.push_back(attributeAs_<String>(attributes, u"location"));
            proteins.back().setSpectraFiles(files);
            break;
          }
          case PROTEIN_HIT: startProteinHit_(attributes); break;
          case PEPTIDE_IDENTIFICATION: startPeptideIdentification_(attributes); break;
          case PEPTIDE_HIT: startPeptideHit_(attributes); break;
          case PEPTIDE_EVIDENCE: startEvidence_(attributes); break;
          case USER_PARAM: startUserParam_(attributes); break;
          case ITEM: startItem_(attributes); break;
          default: break;
        }
      }

      // Only a user parameter needs work at its end, since its list items arrive after its start.
      // The other elements were stored when they started.
      void endElement_(int element, const XMLCh*) override
      {
        if (element == USER_PARAM) finishUserParam_();
      }

      // Reads an optional text; a missing attribute and an empty one give the same result.
      String text_(const Attributes& attributes, const XMLCh* name) const
      {
        return attributeOr_(attributes, name, String());
      }

      // Reads an optional single residue: "K" gives 'K', a missing attribute gives UNKNOWN_AA, and
      // "KR" fails because its size is 2.
      char residue_(const Attributes& attributes, const XMLCh* name) const
      {
        String value;
        if (!optionalAttributeAs_(value, attributes, name)) return PeptideEvidence::UNKNOWN_AA;
        if (value.size() != 1) failAttribute_(name, value, "one residue");
        return value[0];
      }

      void startDocument_(const Attributes& attributes)
      {
        const String version = attributeAs_<String>(attributes, u"version");
        // Any minor version of major version 1 is accepted: "1.5" passes, while "2.0" and a bare
        // "1" are refused.
        if (!version.hasPrefix("1.")) fail_("unsupported idXML version '" + printable(version) + "'");
        document_id = text_(attributes, u"id");
      }

      // Every attribute of a run is optional. A run without a score direction counts higher scores
      // as better, and one without a date keeps the default date.
      void startRun_(const Attributes& attributes)
      {
        ProteinIdentification run;
        run.setIdentifier(text_(attributes, u"identifier"));
        run.setSearchEngine(text_(attributes, u"search_engine"));
        run.setSearchEngineVersion(text_(attributes, u"search_engine_version"));
        if (DateTime date; optionalAttributeAs_(date, attributes, u"date")) run.setDateTime(date);
        run.setScoreType(text_(attributes, u"score_type"));
        run.setHigherScoreBetter(attributeOr_(attributes, u"higher_score_better", true));
        run.setSignificanceThreshold(attributeOr_(attributes, u"significance_threshold", 0.0));
        // Appended before its children are read, because their handlers fill in proteins.back().
        proteins.push_back(run);
      }

      void startSearchParameters_(const Attributes& attributes)
      {
        // A reference into the run just appended, so the assignments below change the stored run
        // directly.
        auto& sp = proteins.back().getSearchParameters();
        sp.db = text_(attributes, u"db");
        sp.db_version = text_(attributes, u"db_version");
        sp.taxonomy = text_(attributes, u"taxonomy");
        sp.charges = text_(attributes, u"charges");
        const String mass_type = attributeOr_(attributes, u"mass_type", String("monoisotopic"));
        // Other spellings are refused here, as the conditional below would otherwise quietly read
        // them as monoisotopic.
        if (mass_type != "monoisotopic" && mass_type != "average")
          failAttribute_(u"mass_type", mass_type, "a mass type (monoisotopic or average)");
        sp.mass_type = mass_type == "average" ? ProteinIdentification::AVERAGE : ProteinIdentification::MONOISOTOPIC;
        sp.digestion_enzyme = ProteinIdentification::getEnzymeByName(text_(attributes, u"enzyme"));
        sp.missed_cleavages = attributeOr_(attributes, u"missed_cleavages", 0u);
        sp.fragment_mass_tolerance = attributeOr_(attributes, u"fragment_mass_tolerance", 0.0);
        sp.fragment_mass_tolerance_ppm = attributeOr_(attributes, u"fragment_mass_tolerance_ppm", false);
        sp.precursor_mass_tolerance = attributeOr_(attributes, u"precursor_mass_tolerance", 0.0);
        sp.precursor_mass_tolerance_ppm = attributeOr_(attributes, u"precursor_mass_tolerance_ppm", false);
      }

      // Only the accession is required. The hit is added to the current run at once, so that its
      // user parameters can find it.
      void startProteinHit_(const Attributes& attributes)
      {
        ProteinHit hit;
        hit.setAccession(attributeAs_<String>(attributes, u"accession"));
        hit.setScore(attributeOr_(attributes, u"score", 0.0));
        hit.setRank(attributeOr_(attributes, u"rank", 0u));
        hit.setSequence(text_(attributes, u"sequence"));
        hit.setDescription(text_(attributes, u"description"));
        // A missing coverage becomes -1.0, which keeps it apart from a real coverage of 0.
        hit.setCoverage(attributeOr_(attributes, u"coverage", -1.0));
        proteins.back().insertHit(hit);
      }

      void startPeptideIdentification_(const Attributes& attributes)
      {
        PeptideIdentification id;
        id.setIdentifier(text_(attributes, u"identifier"));
        id.setScoreType(text_(attributes, u"score_type"));
        id.setHigherScoreBetter(attributeOr_(attributes, u"higher_score_better", true));
        id.setSignificanceThreshold(attributeOr_(attributes, u"significance_threshold", 0.0));
        // RT and MZ are set only when present, so hasRT() and hasMZ() can still tell an absent
        // value from 0.
        if (double rt = 0.0; optionalAttributeAs_(rt, attributes, u"RT")) id.setRT(rt);
        if (double mz = 0.0; optionalAttributeAs_(mz, attributes, u"MZ")) id.setMZ(mz);
        peptides.push_back(id);
      }

      // Sequence and score are required, unlike the score of a protein hit, which falls back to 0.
      void startPeptideHit_(const Attributes& attributes)
      {
        PeptideHit hit;
        const String sequence = attributeAs_<String>(attributes, u"sequence");
        try
        {
          hit.setSequence(AASequence::fromString(sequence));
        }
        catch (const Exception::ParseError&)
        {
          // The parser's error is replaced by one that names the attribute and its value in the
          // document.
          failAttribute_(u"sequence", sequence, "a peptide sequence");
        }
        // Charges outside -MAX_CHARGE to MAX_CHARGE are rejected, and a missing charge leaves the
        // hit's default in place.
        if (int charge = 0; optionalAttributeAs_(charge, attributes, u"charge", -PeptideHit::MAX_CHARGE, PeptideHit::MAX_CHARGE))
          hit.setCharge(charge);
        hit.setScore(attributeAs_<double>(attributes, u"score"));
        hit.setRank(attributeOr_(attributes, u"rank", 0u));
        peptides.back().insertHit(hit);
      }

      void startEvidence_(const Attributes& attributes)
      {
        PeptideEvidence evidence(attributeAs_<String>(attributes, u"protein"));
        if (int start = 0; optionalAttributeAs_(start, attributes, u"start")) evidence.setStart(start);
        if (int end = 0; optionalAttributeAs_(end, attributes, u"end")) evidence.setEnd(end);
        evidence.setAABefore(residue_(attributes, u"aa_before"));
        evidence.setAAAfter(residue_(attributes, u"aa_after"));
        // The table allows evidence only inside a PeptideHit, so both back() calls have an element
        // to return.
        peptides.back().getHits().back().addPeptideEvidence(evidence);
      }

      // Finds the object that owns the UserParam being started. The table permits five parents:
      // four have a case, and the default stands for PeptideIdentification. The last object of its
      // kind is the open one, because objects are appended when their elements start.
      MetaInfoInterface& metaOfParent_()
      {
        switch (parentElement_())
        {
          case SEARCH_PARAMETERS: return proteins.back().getSearchParameters();
          case PROTEIN_HIT: return proteins.back().getHits().back();
          case IDENTIFICATION_RUN: return proteins.back();
          case PEPTIDE_HIT: return peptides.back().getHits().back();
          default: return peptides.back();
        }
      }

      // Begins a parameter: remembers its owner, name, type and unit, and reads a scalar value
      // immediately. Lists wait for their Items, and an "empty" parameter keeps the blank value.
      void startUserParam_(const Attributes& attributes)
      {
        param_target_ = &metaOfParent_();
        param_name_ = attributeAs_<String>(attributes, u"name");
        param_type_ = attributeAs_<String>(attributes, u"type");
        param_unit_ = text_(attributes, u"unit");
        // The fields are shared by all parameters, so what the previous one left must go first;
        // otherwise a second list would begin with the items of the first.
        param_value_ = DataValue();
        param_strings_.clear();
        param_ints_.clear();
        param_doubles_.clear();
        if (param_type_ == "string")
          param_value_ = DataValue(attributeAs_<String>(attributes, u"value"));
        else if (param_type_ == "int")
          param_value_ = DataValue(attributeAs_<long long>(attributes, u"value"));
        else if (param_type_ == "float")
          param_value_ = DataValue(attributeAs_<double>(attributes, u"value"));
        else if (param_type_ != "stringList" && param_type_ != "intList" && param_type_ != "floatList" &&
                 param_type_ != "empty")
          failAttribute_(u"type", param_type_, "a user parameter type");
      }

      // The table allows an Item under any UserParam, so the check that the parameter really is a
      // list has to happen here.
      void startItem_(const Attributes& attributes)
      {
        if (param_type_ == "stringList")
          param_strings_.push_back(attributeAs_<String>(attributes, u"value"));
        else if (param_type_ == "intList")
          param_ints_.push_back(attributeAs_<int>(attributes, u"value"));
        else if (param_type_ == "floatList")
          param_doubles_.push_back(attributeAs_<double>(attributes, u"value"));
        else
          fail_("list item in the " + param_type_ + " parameter '" + printable(param_name_) + "'");
      }

      // Completes the parameter once all Items are in and hands it to its owner.
      void finishUserParam_()
      {
        if (param_type_ == "stringList") param_value_ = DataValue(param_strings_);
        if (param_type_ == "intList") param_value_ = DataValue(param_ints_);
        if (param_type_ == "floatList") param_value_ = DataValue(param_doubles_);
        // Set after the list assignments above, which replace the whole value and would lose a
        // unit set earlier.
        if (!param_unit_.empty()) param_value_.setUnit(param_unit_);
        param_target_->setMetaValue(param_name_, param_value_);
      }

      // Not owned; points into proteins or peptides. It stays valid until the parameter ends
      // because only Items can start in between, and they do not grow those vectors.
      MetaInfoInterface* param_target_ = nullptr;
      String param_name_, param_type_, param_unit_;
      DataValue param_value_;
      StringList param_strings_;
      IntList param_ints_;
      DoubleList param_doubles_;
    };
  }

  void IdXMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                       std::vector<PeptideIdentification>& peptides) const
  {
    // For callers that do not need the document id; it is read and dropped.
    String document_id;
    load(filename, proteins, peptides, document_id);
  }

  // Replaces the contents of all three outputs instead of appending to them. If a check or the
  // parsing throws, they keep what they held before.
  void IdXMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                       std::vector<PeptideIdentification>& peptides, String& document_id) const
  {
    // Tested first so that a missing file is reported as such and not as an unreadable one.
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    IdXMLReader reader(filename, getVersion());
    Internal::SAX2Reader(false).parseFile(filename, reader, "idXML file");
    proteins = std::move(reader.proteins);
    peptides = std::move(reader.peptides);
    document_id = reader.document_id;
  }

  void IdXMLFile::store(const String& filename, const std::vector<ProteinIdentification>& proteins,
                        const std::vector<PeptideIdentification>& peptides, const String& document_id) const
  {
    size_t written = 0;
    // Adapts the vector to the callback: with two identifications it returns the addresses of
    // elements 0 and 1, then null. The count stops at the size, so further calls also return null.
    storeEach(filename, proteins, [&]() { return written < peptides.size() ? &peptides[written++] : nullptr; }, document_id);
  }

  // Lets a caller store identifications without holding them all in memory. The callback returns
  // null to end the document, and each pointer must stay valid until the next call.
  void IdXMLFile::storeEach(const String& filename, const std::vector<ProteinIdentification>& proteins,
                            const NextIdentification& next, const String& document_id) const
  {
    IdXMLWriter writer(filename, getVersion(), proteins, next, document_id);
    save_(filename, &writer);
  }
}
