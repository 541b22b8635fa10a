/*
 * Reads an mzIdentML document into search runs and peptide identifications in two stages. During
 * the SAX parse, startElement_ and endElement_ copy what is needed into raw records, most of them
 * kept in tables by id, while the current_ members mark the element that is open. An element may
 * refer to one that comes later, so references are followed at endDocument, where assemble_ checks
 * them, builds the runs and then the identifications, which take their identifier from a run. Our
 * own files are told from those of other engines by parameters such as the score type. read hands
 * the lists over once the parse has succeeded.
 */
#include "MzIdentMLElements.h"
#include "MzIdentMLIO.h"
#include "MzIdentMLParams.h"
#include "MzIdentMLSupport.h"

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace Tarvex::Internal::MzIdentML
{
  namespace
  {
    // A modification as the document states it. It is matched with the modifications database by
    // applyModification_, when the whole sequence of the peptide is known.
    struct RawModification
    {
      // Kept apart from the location because 0 is a valid location, the N-terminus, and could not
      // stand for a missing one.
      bool has_location = false;
      int location = 0;
      String residues;
      double mass_delta = 0.0;
      bool has_mass = false;
      std::vector<Param> params;
    };

    struct RawPeptide
    {
      String element_id;
      String sequence;
      std::vector<RawModification> modifications;
      std::vector<Substitution> substitutions;
    };

    // Links a peptide to a database sequence. Positions are already counted from 0 here.
    struct RawEvidence
    {
      String element_id;
      String peptide_ref;
      String dbsequence_ref;
      int start = PeptideEvidence::UNKNOWN_POSITION;
      int end = PeptideEvidence::UNKNOWN_POSITION;
      char pre = PeptideEvidence::UNKNOWN_AA;
      char post = PeptideEvidence::UNKNOWN_AA;
      // A missing isDecoy differs from "false": setStatedValues_ counts the evidences that state
      // the flag.
      bool has_decoy_flag = false;
      bool decoy = false;
    };

    struct RawItem
    {
      String element_id;
      int charge = 0;
      double experimental_mz = 0.0;
      bool has_experimental_mz = false;
      double calculated_mz = 0.0;
      bool has_calculated_mz = false;
      bool has_pass_threshold = false;
      bool pass_threshold = false;
      unsigned int rank = 0;
      // May be empty; buildHit_ then takes the peptide of the first evidence.
      String peptide_ref;
      StringList evidence_refs;
      std::vector<Param> params;
    };

    struct RawResult
    {
      String element_id;
      // The id of the list that the result stands in, by which assemble_ finds the run of the
      // result.
      String list_ref;
      String spectrum_id;
      String spectra_data_ref;
      std::vector<RawItem> items;
      std::vector<Param> params;
    };

    struct RawDBSequence
    {
      String element_id;
      String accession;
      String database_ref;
      String description;
      String sequence;
      std::vector<Param> params;
    };

    // The search settings gathered from the parameters of one protocol; setProtocol_ copies them
    // into the runs that refer to it.
    struct RawProtocol
    {
      String software_ref;
      ProteinIdentification::SearchParameters parameters;
      /// The search parameters' modification texts as our own files keep them.
      StringList fixed_texts, variable_texts;
      // Once set, both text lists replace the modifications put together from the
      // SearchModification elements, even if one of the two lists is empty.
      bool has_modification_texts = false;
      std::vector<Param> threshold_params;
      /// Parameters of the search that are no field of the search parameters.
      std::vector<Param> search_params;
    };

    struct RawRun
    {
      String element_id;
      String name;
      // Lets buildRun_ tell a missing name, for which the element's id steps in, from a name that
      // is given but empty.
      bool has_name = false;
      String protocol_ref;
      String list_ref;
      String date;
      StringList spectra_refs;
      StringList database_refs;
    };

    struct Software
    {
      String name;
      String version;
    };

    struct Database
    {
      String location;
      String version;
    };

    // Builds the text of a searched modification. "Phospho" with the residue S gives "Phospho
    // (S)"; with the residue "." and the rule MS:1001189 it gives "Phospho (N-term)", and with
    // both S and that rule "Phospho (N-term S)". If there are several rules, the last known one
    // decides.
    String siteText(const String& name, char residue, const StringList& rules)
    {
      String site;
      for (const String& rule : rules)
      {
        if (rule == "MS:1001189") site = "N-term";
        if (rule == "MS:1001190") site = "C-term";
        if (rule == "MS:1002057") site = "Protein N-term";
        if (rule == "MS:1002058") site = "Protein C-term";
      }
      // "." and "X" stand for no particular residue, so they add nothing to the site.
      if (residue != '.' && residue != 'X') site = site.empty() ? String(residue) : site + " " + residue;
      return site.empty() ? name : name + " (" + site + ")";
    }

    class MzIdentMLReader : public SAXHandler
    {
    public:
      MzIdentMLReader(const String& filename, const String& version) : SAXHandler(filename, version, &elements()) {}

      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;

      void characters(const XMLCh* chars, const XMLSize_t length) override
      {
        // SAX may deliver one text in several pieces, so they are appended. The flag keeps the
        // text between other elements from being converted and stored.
        if (collect_text_) characters_ += sm_.convert(chars, length);
      }

      // The assembly runs within the parse, so a failure in it reaches the caller of parseFile
      // like a failure of the parse.
      void endDocument() override { assemble_(); }

    private:
      using Attributes = xercesc::Attributes;

      // Gives an empty string for a missing attribute. Code that has to tell missing from empty
      // uses optionalAttributeAs_ instead.
      String text_(const Attributes& attributes, const XMLCh* name) const
      {
        return attributeOr_(attributes, name, String());
      }

      // Looks at the open elements of any depth, while parentElement_ gives just the nearest one.
      bool within_(Element ancestor) const
      {
        const std::vector<int>& open = openElements_();
        return std::find(open.begin(), open.end(), ancestor) != open.end();
      }

      void startElement_(int element, const XMLCh*, const Attributes& attributes) override
      {
        // Drops what an earlier element has left, so that the text found at an end tag belongs to
        // that element.
        characters_.clear();
        switch (element)
        {
          case MZ_IDENT_ML: startDocument_(attributes); break;
          case CV_PARAM:
          case USER_PARAM: startParam_(element == CV_PARAM, attributes); break;
          case ANALYSIS_SOFTWARE:
            current_software_ = attributeAs_<String>(attributes, u"id");
            software_[current_software_] = Software{text_(attributes, u"name"), text_(attributes, u"version")};
            // The name parameters are collected afresh for this software, since its end tag takes
            // the first of them as the name.
            name_params_.clear();
            break;
          case DB_SEQUENCE: startDBSequence_(attributes); break;
          case SEQ:
          case PEPTIDE_SEQUENCE: collect_text_ = true; break;
          case PEPTIDE:
          {
            const String id = attributeAs_<String>(attributes, u"id");
            // Entries of a std::map stay where they are when others are added, so the pointer
            // holds until the end tag resets it.
            current_peptide_ = &raw_peptides_[id];
            current_peptide_->element_id = id;
            break;
          }
          case MODIFICATION: startModification_(attributes); break;
          case SUBSTITUTION_MODIFICATION:
            current_peptide_->substitutions.push_back(
                Substitution{residue_(attributes, u"originalResidue"), attributeAs_<int>(attributes, u"location"),
                             residue_(attributes, u"replacementResidue")});
            break;
          case PEPTIDE_EVIDENCE: startEvidence_(attributes); break;
          case SPECTRUM_IDENTIFICATION: startSpectrumIdentification_(attributes); break;
          case INPUT_SPECTRA: raw_runs_.back().spectra_refs.push_back(text_(attributes, u"spectraData_ref")); break;
          case SEARCH_DATABASE_REF:
            raw_runs_.back().database_refs.push_back(text_(attributes, u"searchDatabase_ref"));
            break;
          case SPECTRUM_IDENTIFICATION_PROTOCOL:
            current_protocol_ = attributeAs_<String>(attributes, u"id");
            protocols_[current_protocol_].software_ref = text_(attributes, u"analysisSoftware_ref");
            protocol_params_.clear();
            break;
          case SEARCH_MODIFICATION:
            // The fixed flag and the residues wait here for the name and the rules, which come
            // from the child elements; finishSearchModification_ puts the parts together.
            search_mod_ = {attributeOr_(attributes, u"fixedMod", false), text_(attributes, u"residues")};
            search_mod_rules_.clear();
            search_mod_name_.clear();
            break;
          case ENZYME:
            // A negative count becomes 0 before the cast, where it would turn into a huge unsigned
            // number. If several enzymes state a count, the last one stays.
            if (int missed = 0; optionalAttributeAs_(missed, attributes, u"missedCleavages"))
              protocols_[current_protocol_].parameters.missed_cleavages = static_cast<unsigned int>(std::max(0, missed));
            break;
          case SEARCH_DATABASE:
            databases_[attributeAs_<String>(attributes, u"id")] =
                Database{text_(attributes, u"location"), text_(attributes, u"version")};
            break;
          case SPECTRA_DATA: spectra_data_[attributeAs_<String>(attributes, u"id")] = text_(attributes, u"location"); break;
          case SPECTRUM_IDENTIFICATION_LIST:
            current_list_ = attributeAs_<String>(attributes, u"id");
            // list_params_ has entries just for lists with parameters, so the ids are noted
            // separately for checkReferences_.
            lists_.insert(current_list_);
            break;
          case SPECTRUM_IDENTIFICATION_RESULT: startResult_(attributes); break;
          case SPECTRUM_IDENTIFICATION_ITEM: startItem_(attributes); break;
          case PEPTIDE_EVIDENCE_REF:
            current_result_->items.back().evidence_refs.push_back(attributeAs_<String>(attributes, u"peptideEvidence_ref"));
            break;
          default: break; // contacts, protein detection, fragmentation, ... are not needed
        }
      }

      // Accepts a single upper-case letter: "M" passes, "m" and "MK" fail with the name of the
      // attribute. The cast is needed because std::isupper is undefined for negative char values.
      char residue_(const Attributes& attributes, const XMLCh* name) const
      {
        const String residue = attributeAs_<String>(attributes, name);
        if (residue.size() != 1 || !std::isupper(static_cast<unsigned char>(residue[0])))
          failAttribute_(name, residue, "one residue");
        return residue[0];
      }

      void startDocument_(const Attributes& attributes)
      {
        const String version = text_(attributes, u"version");
        // A document without a version is accepted. "1.1.0" and "1.2.0" pass by their beginnings,
        // while "1.0.0" ends the reading.
        if (!version.empty() && !version.hasPrefix("1.1") && !version.hasPrefix("1.2"))
          fail_("unsupported mzIdentML version '" + printable(version) + "'");
        creation_date_ = text_(attributes, u"creationDate");
      }

      /// The parameter list that a cvParam or userParam in the current parent belongs to, or nullptr.
      std::vector<Param>* paramTarget_()
      {
        // Within startElement_ the parameter itself is the open element, so its parent says what
        // it describes.
        switch (parentElement_())
        {
          case MODIFICATION: return &current_peptide_->modifications.back().params;
          case SPECTRUM_IDENTIFICATION_ITEM: return &current_result_->items.back().params;
          case SPECTRUM_IDENTIFICATION_RESULT: return &current_result_->params;
          case SPECTRUM_IDENTIFICATION_LIST: return &list_params_[current_list_];
          case DB_SEQUENCE: return &current_dbsequence_->params;
          // The protocol of protein detection has a threshold as well. No current protocol is set
          // there, so its parameters are ignored.
          case THRESHOLD:
            if (!current_protocol_.empty()) return &protocols_[current_protocol_].threshold_params;
            return nullptr;
          case SOFTWARE_NAME:
          case DATABASE_NAME: return &name_params_;
          // Parameters deeper in a protocol, such as those of enzymes, tolerances and searched
          // modifications, are all held in one list; applyProtocolParam_ looks at the parent to
          // see what they mean.
          default: return within_(SPECTRUM_IDENTIFICATION_PROTOCOL) ? &protocol_params_ : nullptr;
        }
      }

      void startParam_(bool is_cv, const Attributes& attributes)
      {
        std::vector<Param>* target = paramTarget_();
        // Parameters of elements that are not needed are left out before their values are looked
        // at, so a broken value there does not stop the reading.
        if (target == nullptr) return;
        Param param;
        param.is_cv = is_cv;
        param.accession = text_(attributes, u"accession");
        param.name = text_(attributes, u"name");
        param.has_value = optionalAttributeAs_(param.value, attributes, u"value");
        param.unit_accession = text_(attributes, u"unitAccession");
        param.unit_name = text_(attributes, u"unitName");
        param.type = text_(attributes, u"type");
        if (param.is_cv && param.accession.empty()) fail_("cvParam without accession");
        // The value is converted while the parser still stands at the element, so that the failure
        // can name the attribute. The assembly relies on param.meta being set.
        if (String expected; !readValue(param, expected)) failAttribute_(u"value", param.value, expected);
        target->push_back(std::move(param));
        // The parameter has been moved from, so the stored one is passed on. Outside a protocol
        // the call returns at once.
        applyProtocolParam_(target->back());
      }

      void startDBSequence_(const Attributes& attributes)
      {
        const String id = attributeAs_<String>(attributes, u"id");
        // The table is sorted by id; this list keeps the order of the document, in which buildRun_
        // adds the protein hits.
        dbsequence_order_.push_back(id);
        current_dbsequence_ = &dbsequences_[id];
        current_dbsequence_->element_id = id;
        current_dbsequence_->accession = attributeAs_<String>(attributes, u"accession");
        current_dbsequence_->database_ref = text_(attributes, u"searchDatabase_ref");
      }

      void startModification_(const Attributes& attributes)
      {
        RawModification mod;
        // If the attribute is missing, the location stays 0 and has_location false;
        // applyModification_ then looks for the residue itself.
        mod.has_location = optionalAttributeAs_(mod.location, attributes, u"location");
        mod.residues = text_(attributes, u"residues");
        mod.has_mass = optionalAttributeAs_(mod.mass_delta, attributes, u"monoisotopicMassDelta");
        current_peptide_->modifications.push_back(mod);
      }

      void startEvidence_(const Attributes& attributes)
      {
        // Positions count from 1; stored from 0, so that -1 stays "unknown".
        constexpr int kLast = std::numeric_limits<int>::max();
        RawEvidence evidence;
        evidence.element_id = attributeAs_<String>(attributes, u"id");
        evidence.peptide_ref = attributeAs_<String>(attributes, u"peptide_ref");
        evidence.dbsequence_ref = text_(attributes, u"dBSequence_ref");
        // The lower bound of 0 keeps the subtraction from going below -1. A start of 5 is stored
        // as 4, and a start of 0 becomes -1.
        if (optionalAttributeAs_(evidence.start, attributes, u"start", 0, kLast)) evidence.start -= 1;
        if (optionalAttributeAs_(evidence.end, attributes, u"end", 0, kLast)) evidence.end -= 1;
        evidence.pre = flankOf_(text_(attributes, u"pre"), PeptideEvidence::N_TERMINAL_AA);
        evidence.post = flankOf_(text_(attributes, u"post"), PeptideEvidence::C_TERMINAL_AA);
        evidence.has_decoy_flag = optionalAttributeAs_(evidence.decoy, attributes, u"isDecoy");
        evidences_[evidence.element_id] = evidence;
      }

      void startSpectrumIdentification_(const Attributes& attributes)
      {
        RawRun run;
        run.element_id = attributeAs_<String>(attributes, u"id");
        run.has_name = optionalAttributeAs_(run.name, attributes, u"name");
        run.protocol_ref = text_(attributes, u"spectrumIdentificationProtocol_ref");
        run.list_ref = text_(attributes, u"spectrumIdentificationList_ref");
        run.date = text_(attributes, u"activityDate");
        // InputSpectra and SearchDatabaseRef are children of this element and add their references
        // to the last run in the list.
        raw_runs_.push_back(run);
      }

      void startResult_(const Attributes& attributes)
      {
        // A std::deque keeps references to its elements when it grows at the end, so
        // current_result_ stays usable while items are added.
        RawResult& result = results_.emplace_back();
        current_result_ = &result;
        // Results do not name their list; it is known just from the list that is open around them.
        result.list_ref = current_list_;
        result.spectrum_id = attributeAs_<String>(attributes, u"spectrumID");
        // The id serves error messages, for which the spectrum's id steps in if there is none.
        result.element_id = attributeOr_(attributes, u"id", result.spectrum_id);
        result.spectra_data_ref = text_(attributes, u"spectraData_ref");
      }

      void startItem_(const Attributes& attributes)
      {
        RawItem item;
        item.element_id = attributeAs_<String>(attributes, u"id");
        // The charge may be negative; the bounds are the same in both directions.
        optionalAttributeAs_(item.charge, attributes, u"chargeState", -PeptideHit::MAX_CHARGE, PeptideHit::MAX_CHARGE);
        item.has_experimental_mz = optionalAttributeAs_(item.experimental_mz, attributes, u"experimentalMassToCharge");
        item.has_calculated_mz = optionalAttributeAs_(item.calculated_mz, attributes, u"calculatedMassToCharge");
        item.has_pass_threshold = optionalAttributeAs_(item.pass_threshold, attributes, u"passThreshold");
        // A negative rank is stored as 0, for the same reason as the missed cleavages: the field
        // is unsigned.
        if (int rank = 0; optionalAttributeAs_(rank, attributes, u"rank")) item.rank = static_cast<unsigned int>(std::max(0, rank));
        item.peptide_ref = text_(attributes, u"peptide_ref");
        current_result_->items.push_back(item);
      }

      void endElement_(int element, const XMLCh*) override
      {
        switch (element)
        {
          case SEQ:
            // The text is complete at the end tag and not before. Blanks and line breaks around it
            // are no part of the sequence.
            current_dbsequence_->sequence = String(characters_).trim();
            collect_text_ = false;
            break;
          case PEPTIDE_SEQUENCE:
            current_peptide_->sequence = String(characters_).trim();
            collect_text_ = false;
            break;
          case DB_SEQUENCE:
            // The description is among the parameters, which have all been read by now. If there
            // are several, the last one stays.
            for (const Param& param : current_dbsequence_->params)
              if (param.accession == protein_description) current_dbsequence_->description = param.value;
            current_dbsequence_ = nullptr;
            break;
          case PEPTIDE: current_peptide_ = nullptr; break;
          case ANALYSIS_SOFTWARE:
          {
            Software& software = software_[current_software_];
            // The first parameter of SoftwareName, if it has a name, takes precedence over the
            // name attribute of the software.
            if (!name_params_.empty() && !name_params_.front().name.empty()) software.name = name_params_.front().name;
            current_software_.clear();
            break;
          }
          // The name and the rules are complete only here, in whatever order the child elements
          // came.
          case SEARCH_MODIFICATION: finishSearchModification_(); break;
          // The empty id makes applyProtocolParam_ ignore the parameters that follow, until
          // another protocol starts.
          case SPECTRUM_IDENTIFICATION_PROTOCOL: current_protocol_.clear(); break;
          case SPECTRUM_IDENTIFICATION_RESULT: current_result_ = nullptr; break;
          case SPECTRUM_IDENTIFICATION_LIST: current_list_.clear(); break;
          default: break;
        }
      }

      // "-" marks the end of the protein and becomes the terminal constant of the side in
      // question. A text that is empty or longer than one character gives UNKNOWN_AA.
      static char flankOf_(const String& text, char terminal)
      {
        if (text.size() != 1) return PeptideEvidence::UNKNOWN_AA;
        return text[0] == '-' ? terminal : text[0];
      }

      /// Protocol parameters that set search parameters directly.
      void applyProtocolParam_(const Param& param)
      {
        // startParam_ calls this for each parameter it stores, also for those of peptides and
        // results, which have no protocol.
        if (current_protocol_.empty()) return;
        RawProtocol& protocol = protocols_[current_protocol_];
        auto& sp = protocol.parameters;
        const int parent = parentElement_();
        if (parent == ADDITIONAL_SEARCH_PARAMS)
        {
          applySearchParam_(param, protocol);
          return;
        }
        // Rules have to be recognised before the name: any other parameter in a SearchModification
        // sets the name, so a rule standing beside it would overwrite it. The term for an unknown
        // modification sets an empty name, with which the entry is dropped.
        if (parent == SPECIFICITY_RULES || (parent == SEARCH_MODIFICATION && isSpecificityRule(param.accession)))
          search_mod_rules_.push_back(param.accession);
        else if (parent == SEARCH_MODIFICATION)
          search_mod_name_ = param.accession == unknown_modification ? String() : param.name;
        // The search parameters hold one enzyme, so with several EnzymeName parameters the last
        // one stays.
        if (parent == ENZYME_NAME) sp.digestion_enzyme = ProteinIdentification::getEnzymeByName(param.name);
        const bool tolerance = parent == FRAGMENT_TOLERANCE || parent == PARENT_TOLERANCE;
        // The search parameters have one tolerance for both directions, so the larger of the two
        // is kept, in either order: plus 10 and minus 5 give 10. The unit is that of the parameter
        // read last.
        if (tolerance && (param.accession == tolerance_plus || param.accession == tolerance_minus))
        {
          double value = 0.0;
          if (!readNumber(param.value, value)) failAttribute_(u"value", param.value, numberKind<double>());
          // The unit is recognised by accession or by name. Any other unit, or none, makes it an
          // absolute tolerance.
          const bool ppm = param.unit_accession == "UO:0000169" || param.unit_name == "parts per million";
          if (parent == FRAGMENT_TOLERANCE)
          {
            sp.fragment_mass_tolerance = std::max(sp.fragment_mass_tolerance, value);
            sp.fragment_mass_tolerance_ppm = ppm;
          }
          else
          {
            sp.precursor_mass_tolerance = std::max(sp.precursor_mass_tolerance, value);
            sp.precursor_mass_tolerance_ppm = ppm;
          }
        }
      }

      // Sorts the additional search parameters: some set a field, and those that match nothing
      // here go to search_params, from which setProtocol_ makes meta values.
      static void applySearchParam_(const Param& param, RawProtocol& protocol)
      {
        auto& sp = protocol.parameters;
        if (param.accession == "MS:1001212") sp.mass_type = ProteinIdentification::AVERAGE;
        if (param.accession == "MS:1001211") sp.mass_type = ProteinIdentification::MONOISOTOPIC;
        // The first two terms have set the mass type above. The other two set no field, and none
        // of the four is kept as a meta value.
        for (const char* mass_type : {"MS:1001211", "MS:1001212", "MS:1001255", "MS:1001256"})
          if (param.accession == mass_type) return;
        const bool fixed = isOwnParam(param.is_cv, param.name, fixed_modification_param);
        const bool variable = isOwnParam(param.is_cv, param.name, variable_modification_param);
        // These texts are kept as they stand, and setProtocol_ prefers them to the ones put
        // together by siteText.
        if (fixed || variable)
        {
          (fixed ? protocol.fixed_texts : protocol.variable_texts).push_back(param.value);
          protocol.has_modification_texts = true;
        }
        else if (!param.is_cv && param.name == "charges")
          sp.charges = param.value;
        else if (!param.is_cv && param.name == "taxonomy")
          sp.taxonomy = param.value;
        else
          protocol.search_params.push_back(param);
      }

      /// The specificity terms of a searched modification (within SpecificityRules in 1.1,
      /// beside the modification's name in 1.2).
      static bool isSpecificityRule(const String& accession)
      {
        return accession == "MS:1001189" || accession == "MS:1001190" || accession == "MS:1002057" || accession == "MS:1002058";
      }

      void finishSearchModification_()
      {
        // Without a usable name there is no text to list, so the modification is left out of the
        // search parameters.
        if (search_mod_name_.empty()) return;
        auto& sp = protocols_[current_protocol_].parameters;
        StringList& list = search_mod_.first ? sp.fixed_modifications : sp.variable_modifications;
        StringList residues;
        search_mod_.second.split(' ', residues);
        // No residues means that the modification is not bound to one; siteText leaves out the
        // ".".
        if (residues.empty()) residues.push_back(".");
        // One entry is made per residue: "S T" with the name "Phospho" gives "Phospho (S)" and
        // "Phospho (T)".
        for (const String& residue : residues)
          if (!residue.empty()) list.push_back(siteText(search_mod_name_, residue[0], search_mod_rules_));
      }

      // ---- assembling the lists once the whole document is read

      /// A failure of the element `element` of id `id`; the parse is over, so no position.
      [[noreturn]] void failAt_(const String& element, const String& id, const String& message) const
      {
        fatalError(LOAD, "the " + element + " '" + printable(id) + "' " + message);
      }

      // An empty reference passes, because text_ gives an empty string for an optional attribute
      // that is missing. The table may be a map or a set, as count is the one thing needed.
      template <typename Table>
      void checkReference_(const Table& table, const String& ref, const String& element, const String& id,
                           const char* attribute) const
      {
        if (!ref.empty() && table.count(ref) == 0)
          failAt_(element, id, "has the " + String(attribute) + " '" + printable(ref) + "', which names nothing in the document");
      }

      /// Every reference that the assembly follows must name an element of the document.
      void checkReferences_() const
      {
        // Runs before anything is built, so a reference to a missing element is reported with the
        // element that holds it, not met halfway through the assembly.
        for (const RawRun& run : raw_runs_)
        {
          const char* element = "SpectrumIdentification";
          checkReference_(protocols_, run.protocol_ref, element, run.element_id, "spectrumIdentificationProtocol_ref");
          checkReference_(lists_, run.list_ref, element, run.element_id, "spectrumIdentificationList_ref");
          for (const String& ref : run.spectra_refs)
            checkReference_(spectra_data_, ref, element, run.element_id, "spectraData_ref (InputSpectra)");
          for (const String& ref : run.database_refs)
            checkReference_(databases_, ref, element, run.element_id, "searchDatabase_ref (SearchDatabaseRef)");
        }
        for (const auto& [id, protocol] : protocols_)
          checkReference_(software_, protocol.software_ref, "SpectrumIdentificationProtocol", id, "analysisSoftware_ref");
        for (const auto& [id, sequence] : dbsequences_)
          checkReference_(databases_, sequence.database_ref, "DBSequence", id, "searchDatabase_ref");
        for (const auto& [id, evidence] : evidences_)
        {
          checkReference_(raw_peptides_, evidence.peptide_ref, "PeptideEvidence", id, "peptide_ref");
          checkReference_(dbsequences_, evidence.dbsequence_ref, "PeptideEvidence", id, "dBSequence_ref");
        }
        // An item may name its peptide itself, through its evidences or both; each reference is
        // checked on its own.
        for (const RawResult& result : results_)
        {
          checkReference_(spectra_data_, result.spectra_data_ref, "SpectrumIdentificationResult", result.element_id,
                          "spectraData_ref");
          for (const RawItem& item : result.items)
          {
            checkReference_(raw_peptides_, item.peptide_ref, "SpectrumIdentificationItem", item.element_id, "peptide_ref");
            for (const String& ref : item.evidence_refs)
              checkReference_(evidences_, ref, "SpectrumIdentificationItem", item.element_id, "peptideEvidence_ref");
          }
        }
      }

      /// A peptide as a hit holds it: the sequence with its substitutions applied, and those
      /// substitutions as texts ("D5N").
      struct PeptideData
      {
        AASequence sequence;
        StringList substitutions;
      };

      // Builds a peptide at its first use and keeps it, since many items may name the same one.
      // The reference returned stays valid while others are added to the map. The referrer is
      // there for the error message.
      const PeptideData& peptide_(const String& id, const String& referrer)
      {
        auto cached = peptides_read_.find(id);
        if (cached != peptides_read_.end()) return cached->second;
        auto raw = raw_peptides_.find(id);
        if (raw == raw_peptides_.end())
          failAt_("SpectrumIdentificationItem", referrer, "refers to the unknown peptide '" + printable(id) + "'");
        return peptides_read_.emplace(id, buildPeptide_(raw->second)).first->second;
      }

      // Works in a fixed order: substitutions change the letters, the letters become the sequence,
      // and the modifications are placed last, because their look-up depends on the residue that
      // is finally there.
      PeptideData buildPeptide_(const RawPeptide& raw) const
      {
        PeptideData peptide;
        String letters = raw.sequence;
        for (const Substitution& substitution : raw.substitutions)
        {
          const int location = substitution.location;
          // Locations count from 1, without the places for the termini that modifications have.
          if (location < 1 || static_cast<size_t>(location) > letters.size())
            failAt_("Peptide", raw.element_id, "has a substitution at location " + String(location) + " outside the sequence");
          // the sequence names the protein's residue; some engines give the replacement there
          char& letter = letters[static_cast<size_t>(location) - 1];
          if (letter != substitution.original && letter != substitution.replacement)
            failAt_("Peptide", raw.element_id, "has a substitution of '" + String(substitution.original) + "' at location " +
                                                   String(location) + ", where its sequence holds '" + String(letter) + "'");
          // With "PEPTDK" and a substitution of D by N at location 5, the letters become "PEPTNK".
          // If the N is there already, nothing changes, but the substitution is still noted.
          letter = substitution.replacement;
          peptide.substitutions.push_back(substitutionText(substitution));
        }
        try
        {
          peptide.sequence = AASequence::fromString(letters);
        }
        catch (const Exception::ParseError&)
        {
          failAt_("Peptide", raw.element_id, "has the sequence '" + printable(raw.sequence) + "', which is no peptide");
        }
        // buildIdentification_ leaves out items whose own peptide_ref names a peptide without
        // sequence, so this concerns peptides reached in another way, such as through an evidence.
        if (peptide.sequence.empty()) failAt_("Peptide", raw.element_id, "has an empty sequence");
        for (const RawModification& mod : raw.modifications) applyModification_(raw, mod, peptide.sequence);
        return peptide;
      }

      /// The modification's name: a UNIMOD accession or name, or empty for "unknown modification".
      static String modificationName(const RawModification& mod)
      {
        // The first parameter that the database knows decides, and its UNIMOD accession is tried
        // before its name. Unknown names are passed over, which leaves the mass to identify the
        // modification.
        for (const Param& param : mod.params)
        {
          if (param.accession == unknown_modification) continue;
          if (param.accession.hasPrefix("UNIMOD:") && ModificationsDB::getInstance().has(param.accession)) return param.accession;
          if (!param.name.empty() && ModificationsDB::getInstance().has(param.name)) return param.name;
        }
        return String();
      }

      // Location 0 is the N-terminus, 1 to size are the residues and size + 1 is the C-terminus;
      // for a peptide of 8 residues, 9 is the C-terminus.
      void applyModification_(const RawPeptide& raw, const RawModification& mod, AASequence& sequence) const
      {
        auto& db = ModificationsDB::getInstance();
        const int size = static_cast<int>(sequence.size());
        int location = mod.location;
        if (!mod.has_location)
        {
          // without a location the residue must be unambiguous
          const size_t at = mod.residues.size() == 1 ? sequence.toUnmodifiedString().find(mod.residues[0]) : std::string::npos;
          // The residue has to occur exactly once. For "M" in "AMK" the index is 1 and the
          // location 2; "AMMK" leaves two places and fails. When nothing was found, the second
          // search is skipped, so residues[0] is not read from an empty text.
          if (at == std::string::npos || sequence.toUnmodifiedString().find(mod.residues[0], at + 1) != std::string::npos)
            failAt_("Peptide", raw.element_id, "has a modification without location");
          location = static_cast<int>(at) + 1;
        }
        if (location < 0 || location > size + 1)
          failAt_("Peptide", raw.element_id, "has a modification at location " + String(location) + " outside the peptide");
        const String name = modificationName(mod);
        // The look-ups below go by name or, without one, by mass, so one of them has to be there.
        if (name.empty() && !mod.has_mass) failAt_("Peptide", raw.element_id, "has a modification of unknown name and mass");
        constexpr double tolerance = 0.001;
        try
        {
          // Terminal locations have no residue of their own, so the first or last residue is used
          // to look for a modification that is specific to both terminus and residue.
          if (location == 0 || location == size + 1)
          {
            const bool n_term = location == 0;
            const size_t index = n_term ? 0 : static_cast<size_t>(size) - 1;
            const char residue = sequence[index].getOneLetterCode();
            const auto term = n_term ? ResidueModification::N_TERM : ResidueModification::C_TERM;
            // A modification found for this residue at the terminus is set on the residue;
            // otherwise the general terminal one is used. With a mass alone this first look-up is
            // left out.
            const ResidueModification* at_residue = name.empty() ? nullptr : db.find(name, residue, term);
            if (at_residue != nullptr)
              sequence.setModification(index, at_residue);
            else if (n_term)
              sequence.setNTerminalModification(name.empty() ? db.terminalMass(mod.mass_delta, tolerance, true) : db.terminal(name, true));
            else
              sequence.setCTerminalModification(name.empty() ? db.terminalMass(mod.mass_delta, tolerance, false) : db.terminal(name, false));
            return;
          }
          const size_t index = static_cast<size_t>(location) - 1;
          const char residue = sequence[index].getOneLetterCode();
          // The flags tell the database that the residue is the first or the last one, for which
          // it may answer with a terminal placement. A modification given at location 1 can thus
          // end up on the N-terminus.
          const auto resolved = name.empty() ? db.resolveMass(mod.mass_delta, tolerance, residue, index == 0, location == size)
                                             : db.resolve(name, residue, index == 0, location == size);
          switch (resolved.placement)
          {
            case ModificationsDB::Placement::N_TERMINUS: sequence.setNTerminalModification(resolved.modification); break;
            case ModificationsDB::Placement::C_TERMINUS: sequence.setCTerminalModification(resolved.modification); break;
            default: sequence.setModification(index, resolved.modification);
          }
        }
        catch (const Exception::ElementNotFound& e)
        {
          failAt_("Peptide", raw.element_id, String("has a modification that cannot be placed: ") + e.what());
        }
      }

      // Left at its defaults when no score is found: the empty param then matches no item
      // parameter, and the hits keep the score 0.
      struct ScoreType
      {
        String name;  // the identification's score type
        String param; // the item parameter that holds the score
        bool higher_better = true;
      };

      /// The score type of a result and its direction: ours when the result names it, else
      /// the first PSM statistic of the vocabulary among the first item's parameters.
      ScoreType scoreTypeOf_(const RawResult& result) const
      {
        for (const Param& param : result.params)
        {
          if (!isOwnParam(param.is_cv, param.name, score_type_param)) continue;
          // Our files may hold an empty score type. The name stays empty, and the score is then
          // looked for under "score".
          ScoreType type{param.value, param.value.empty() ? String("score") : param.value, true};
          // The direction may stand before or after the type, so all parameters are searched.
          // Anything but "false" means that higher is better, as does a missing direction.
          for (const Param& other : result.params)
            if (isOwnParam(other.is_cv, other.name, higher_better_param)) type.higher_better = other.value != "false";
          return type;
        }
        if (!result.items.empty())
        {
          const ControlledVocabulary& cv = psiMS();
          // The first item decides for the whole result, so that its hits are scored by the same
          // parameter. Terms without a value are passed over, since they hold no score.
          for (const Param& param : result.items.front().params)
          {
            if (param.is_cv && cv.exists(param.accession) && cv.isChildOf(param.accession, psm_statistic) && !param.value.empty())
              return {param.name, param.name, !lowerIsBetter(param.name)};
          }
        }
        return {};
      }

      // Such an item adds no hit, but buildIdentification_ still takes its m/z, so an
      // identification without hits can keep one.
      bool isEmptyPeptide_(const RawItem& item) const
      {
        auto raw = raw_peptides_.find(item.peptide_ref);
        return raw != raw_peptides_.end() && raw->second.sequence.empty();
      }

      /// Whether parameters hold one of our own user parameters.
      static bool hasOwnParam(const std::vector<Param>& params, const char* name)
      {
        return std::any_of(params.begin(), params.end(), [&](const Param& p) { return isOwnParam(p.is_cv, p.name, name); });
      }

      // Three terms count as the retention time, and any of them sets the field instead of a meta
      // value.
      static bool isRetentionTime(const Param& param)
      {
        return param.accession == retention_time || param.accession == scan_start_time || param.accession == retention_time_seconds;
      }

      double retentionTime_(const RawResult& result, const Param& param) const
      {
        double rt = 0.0;
        if (!readNumber(param.value.prefix(' '), rt))
          failAt_("SpectrumIdentificationResult", result.element_id,
                  "has the retention time '" + printable(param.value) + "', which is not a number");
        // The time is kept in seconds: 2.5 minutes become 150. Without a unit, or with another
        // one, the number is taken as it is.
        if (param.unit_accession == "UO:0000031" || param.unit_name == "minute") rt *= 60.0;
        return rt;
      }

      /// The result's own threshold, which an empty value or one typed as text must not turn
      /// into a conversion error without the file's name.
      double significanceThreshold_(const RawResult& result, const Param& param) const
      {
        double threshold = 0.0;
        if (!readNumber(param.value, threshold))
          failAt_("SpectrumIdentificationResult", result.element_id,
                  "has the significance threshold '" + printable(param.value) + "', which is not a number");
        return threshold;
      }

      PeptideIdentification buildIdentification_(const RawResult& result)
      {
        PeptideIdentification id;
        if (!result.spectrum_id.empty()) id.setMetaValue(MetaValueKeys::spectrum_reference, result.spectrum_id);
        const ScoreType score_type = scoreTypeOf_(result);
        // Whether the result carries our score type parameter. buildHit_ then skips the values
        // derived from attributes.
        const bool ours = hasOwnParam(result.params, score_type_param);
        id.setScoreType(score_type.name);
        id.setHigherScoreBetter(score_type.higher_better);
        std::vector<Param> meta;
        // Parameters that have a field of their own are taken out here; what is left becomes meta
        // values in one go, because metaValuesOf needs the entries of a list side by side.
        for (const Param& param : result.params)
        {
          if (isRetentionTime(param))
            id.setRT(retentionTime_(result, param));
          else if (isOwnParam(param.is_cv, param.name, threshold_param))
            id.setSignificanceThreshold(significanceThreshold_(result, param));
          else if (!isOwnParam(param.is_cv, param.name, score_type_param) && !isOwnParam(param.is_cv, param.name, higher_better_param))
            meta.push_back(param);
        }
        for (const auto& [name, value] : metaValuesOf(meta)) id.setMetaValue(name, value);
        for (const RawItem& item : result.items)
        {
          // The first item with an m/z other than 0 sets it for the identification. This stands
          // before the check for an empty peptide so that such an item counts too.
          if (item.has_experimental_mz && item.experimental_mz != 0.0 && !id.hasMZ()) id.setMZ(item.experimental_mz);
          if (!isEmptyPeptide_(item)) id.insertHit(buildHit_(item, score_type.param, ours));
        }
        return id;
      }

      /// What the attributes of another engine's item say that no parameter does.
      void setStatedValues_(const RawItem& item, PeptideHit& hit) const
      {
        if (item.has_calculated_mz) hit.setMetaValue(MetaValueKeys::calculated_mz, item.calculated_mz);
        if (item.has_pass_threshold) hit.setMetaValue(MetaValueKeys::pass_threshold, item.pass_threshold ? "true" : "false");
        size_t flagged = 0, decoys = 0;
        for (const String& ref : item.evidence_refs)
        {
          const RawEvidence& evidence = evidences_.at(ref);
          flagged += evidence.has_decoy_flag ? 1 : 0;
          decoys += evidence.has_decoy_flag && evidence.decoy ? 1 : 0;
        }
        // where no evidence states a flag, the decoy rule of the accessions applies
        if (flagged == 0) return;
        // The decoys are compared with the number of all evidences, so one without a flag counts
        // as a target here: of two evidences, one flagged as decoy and one without flag, the
        // result is "target+decoy".
        const char* kind = decoys == 0 ? "target" : decoys == item.evidence_refs.size() ? "decoy" : "target+decoy";
        hit.setMetaValue(MetaValueKeys::target_decoy, kind);
      }

      PeptideHit buildHit_(const RawItem& item, const String& score_type, bool ours)
      {
        String peptide_ref = item.peptide_ref;
        // An item without a peptide_ref is taken to mean the peptide of its first evidence.
        if (peptide_ref.empty() && !item.evidence_refs.empty())
        {
          auto evidence = evidences_.find(item.evidence_refs.front());
          if (evidence != evidences_.end()) peptide_ref = evidence->second.peptide_ref;
        }
        if (peptide_ref.empty()) failAt_("SpectrumIdentificationItem", item.element_id, "names no peptide");
        const PeptideData& peptide = peptide_(peptide_ref, item.element_id);
        PeptideHit hit(0.0, item.rank, item.charge, peptide.sequence);
        if (!peptide.substitutions.empty()) hit.setMetaValue(MetaValueKeys::substitutions, peptide.substitutions);
        // For our own files these values are not derived from the attributes; what they hold comes
        // from the parameters.
        if (!ours) setStatedValues_(item, hit);
        std::vector<Param> meta;
        bool scored = false;
        for (const Param& param : item.params)
        {
          const String name = param.name.empty() ? param.accession : param.name;
          // The first parameter with the name of the score type becomes the score. A later one of
          // the same name, like any other parameter, is kept as a meta value.
          if (scored || score_type.empty() || name != score_type)
          {
            meta.push_back(param);
            continue;
          }
          double score = 0.0;
          if (!readNumber(param.value, score))
            failAt_("SpectrumIdentificationItem", item.element_id,
                    "has the score '" + printable(param.value) + "', which is not a number");
          hit.setScore(score);
          scored = true;
        }
        for (const auto& [name, value] : metaValuesOf(meta)) hit.setMetaValue(name, value);
        for (const String& ref : item.evidence_refs)
        {
          // References were checked: only an evidence without dBSequence_ref names no sequence.
          const RawEvidence& evidence = evidences_.at(ref);
          auto dbsequence = dbsequences_.find(evidence.dbsequence_ref);
          // An evidence that leads to no accession cannot name a protein, so it adds nothing to
          // the hit, though its decoy flag was counted in setStatedValues_.
          if (dbsequence == dbsequences_.end() || dbsequence->second.accession.empty()) continue;
          hit.addPeptideEvidence(
              PeptideEvidence(dbsequence->second.accession, evidence.start, evidence.end, evidence.pre, evidence.post));
        }
        return hit;
      }

      /// The date of a run: its activity date, or for runs of other engines the document's.
      void setDate_(const RawRun& raw, bool ours, ProteinIdentification& run) const
      {
        // A run of ours without a date stays without one, instead of taking on the date on which
        // the document was created.
        const String date_text = raw.date.empty() && !ours ? creation_date_ : raw.date;
        if (date_text.empty()) return;
        DateTime date;
        try
        {
          date.set(date_text);
          run.setDateTime(date);
        }
        catch (const Exception::ParseError&)
        {
          // A date that cannot be read costs the run its date but does not stop the reading. The
          // message needs the identifier, so buildRun_ sets that first.
          warning(LOAD, "'" + date_text + "' is not a date; the search run '" + run.getIdentifier() + "' has none");
        }
      }

      void setProtocol_(const RawRun& raw, ProteinIdentification& run) const
      {
        auto protocol = protocols_.find(raw.protocol_ref);
        // A run without a protocol keeps its default search parameters and has no search engine
        // set.
        if (protocol == protocols_.end()) return;
        const RawProtocol& p = protocol->second;
        auto& sp = run.getSearchParameters();
        // Replaces the search parameters as a whole, so the modification texts and meta values
        // have to be set after this line.
        sp = p.parameters;
        if (p.has_modification_texts)
        {
          sp.fixed_modifications = p.fixed_texts;
          sp.variable_modifications = p.variable_texts;
        }
        for (const auto& [name, value] : metaValuesOf(p.search_params)) sp.setMetaValue(name, value);
        std::vector<Param> threshold_meta;
        // Our own threshold sets the field, the term for no threshold adds nothing, and other
        // thresholds are kept as meta values of the run.
        for (const Param& param : p.threshold_params)
        {
          if (isOwnParam(param.is_cv, param.name, threshold_param))
            run.setSignificanceThreshold(param.meta.toDouble());
          else if (param.accession != no_threshold)
            threshold_meta.push_back(param);
        }
        for (const auto& [name, value] : metaValuesOf(threshold_meta)) run.setMetaValue(name, value);
        auto software = software_.find(p.software_ref);
        if (software != software_.end())
        {
          run.setSearchEngine(software->second.name);
          run.setSearchEngineVersion(software->second.version);
        }
      }

      /// The run's own values: score type, direction and meta values (our own files only).
      static void setListValues_(const std::vector<Param>& params, ProteinIdentification& run)
      {
        std::vector<Param> meta;
        // The marker of an unknown run is dropped here; isUnknownRun_ looks it up in the list's
        // parameters itself.
        for (const Param& param : params)
        {
          if (isOwnParam(param.is_cv, param.name, score_type_param))
            run.setScoreType(param.value);
          else if (isOwnParam(param.is_cv, param.name, higher_better_param))
            run.setHigherScoreBetter(param.value != "false");
          else if (!isOwnParam(param.is_cv, param.name, unknown_run_param))
            meta.push_back(param);
        }
        for (const auto& [name, value] : metaValuesOf(meta)) run.setMetaValue(name, value);
      }

      void setInputs_(const RawRun& raw, ProteinIdentification& run) const
      {
        StringList files;
        for (const String& ref : raw.spectra_refs)
        {
          // Spectra data without a location are left out, so the list of files may be shorter than
          // the list of references.
          auto location = spectra_data_.find(ref);
          if (location != spectra_data_.end() && !location->second.empty()) files.push_back(location->second);
        }
        run.setSpectraFiles(files);
        if (raw.database_refs.empty()) return;
        // The search parameters have room for one database, so the first one counts. buildRun_
        // still takes protein sequences from all databases of the run.
        auto database = databases_.find(raw.database_refs.front());
        if (database == databases_.end()) return;
        run.getSearchParameters().db = database->second.location;
        run.getSearchParameters().db_version = database->second.version;
      }

      /// The protein hit of a database sequence. In our own files only the sequences of
      /// protein hits carry a score and a rank; the others are named by evidences alone.
      static bool proteinHitOf(const RawDBSequence& sequence, bool ours, ProteinHit& hit)
      {
        // False means that the sequence is no protein hit, and hit is left untouched. For other
        // engines each sequence is taken as one.
        if (ours && !hasOwnParam(sequence.params, protein_rank_param)) return false;
        hit = ProteinHit(0.0, 0, sequence.accession, sequence.sequence);
        hit.setDescription(sequence.description);
        std::vector<Param> meta;
        // Coverage, score and rank go to their fields and the description was set above; the rest
        // become meta values. The rank is brought into the range of unsigned int before the cast,
        // so -3 becomes 0.
        for (const Param& param : sequence.params)
        {
          if (param.accession == sequence_coverage)
            hit.setCoverage(param.meta.toDouble());
          else if (isOwnParam(param.is_cv, param.name, protein_score_param))
            hit.setScore(param.meta.toDouble());
          else if (isOwnParam(param.is_cv, param.name, protein_rank_param))
            hit.setRank(static_cast<unsigned int>(std::clamp<long long>(param.meta.toInt(), 0, std::numeric_limits<unsigned int>::max())));
          else if (param.accession != protein_description)
            meta.push_back(param);
        }
        for (const auto& [name, value] : metaValuesOf(meta)) hit.setMetaValue(name, value);
        return true;
      }

      ProteinIdentification buildRun_(const RawRun& raw) const
      {
        ProteinIdentification run;
        run.setIdentifier(raw.has_name ? raw.name : raw.element_id);
        // Static so that the reference below has something lasting to refer to when the list has
        // no parameters, and the list's own parameters need not be copied.
        static const std::vector<Param> no_params;
        auto list = list_params_.find(raw.list_ref);
        const std::vector<Param>& list_params = list != list_params_.end() ? list->second : no_params;
        const bool ours = hasOwnParam(list_params, score_type_param);
        setDate_(raw, ours, run);
        // Has to come before setInputs_: it replaces the search parameters as a whole and would
        // wipe out the database set there.
        setProtocol_(raw, run);
        setListValues_(list_params, run);
        setInputs_(raw, run);
        std::set<String> databases(raw.database_refs.begin(), raw.database_refs.end());
        for (const String& id : dbsequence_order_)
        {
          const RawDBSequence& sequence = dbsequences_.at(id);
          // A sequence belongs to the run if the run names its database. Two runs that share a
          // database both get its proteins, and a run that names none gets no protein hits.
          if (sequence.accession.empty() || databases.count(sequence.database_ref) == 0) continue;
          if (ProteinHit hit; proteinHitOf(sequence, ours, hit)) run.insertHit(hit);
        }
        return run;
      }

      // Tells whether the run is there just to give its results an identifier; assemble_ then
      // leaves it out of the proteins.
      bool isUnknownRun_(const RawRun& raw) const
      {
        auto list = list_params_.find(raw.list_ref);
        return list != list_params_.end() && hasOwnParam(list->second, unknown_run_param);
      }

      void assemble_()
      {
        // Comes first because the steps below look up evidences and peptides by their references.
        checkReferences_();
        std::map<String, String> identifier_of_list;
        for (const RawRun& raw : raw_runs_)
        {
          ProteinIdentification run = buildRun_(raw);
          // The identifier is noted before the run is moved away, and for unknown runs too, whose
          // results need it. If two runs name the same list, the first one counts.
          identifier_of_list.emplace(raw.list_ref, run.getIdentifier());
          if (!isUnknownRun_(raw)) proteins.push_back(std::move(run));
        }
        for (const RawResult& result : results_)
        {
          // A result marked in this way yields no identification.
          if (hasOwnParam(result.params, empty_run_param)) continue;
          peptides.push_back(buildIdentification_(result));
          auto identifier = identifier_of_list.find(result.list_ref);
          // A list that no run refers to still gives its results a common identifier, namely its
          // own id.
          peptides.back().setIdentifier(identifier != identifier_of_list.end() ? identifier->second : result.list_ref);
        }
      }

      String characters_;
      bool collect_text_ = false;
      String creation_date_;

      std::map<String, Software> software_;
      String current_software_;
      std::vector<Param> name_params_;
      std::map<String, RawDBSequence> dbsequences_;
      std::vector<String> dbsequence_order_;
      RawDBSequence* current_dbsequence_ = nullptr;
      std::map<String, RawPeptide> raw_peptides_;
      RawPeptide* current_peptide_ = nullptr;
      // Filled by peptide_ during the assembly, by the id of the peptide.
      std::map<String, PeptideData> peptides_read_;
      std::map<String, RawEvidence> evidences_;
      std::vector<RawRun> raw_runs_;
      std::map<String, RawProtocol> protocols_;
      String current_protocol_;
      std::vector<Param> protocol_params_;
      // By the id of the list. These parameters describe the run and show whether the file is one
      // of ours.
      std::map<String, std::vector<Param>> list_params_;
      // The fixed flag and the residues of the SearchModification that is open.
      std::pair<bool, String> search_mod_;
      StringList search_mod_rules_;
      String search_mod_name_;
      std::map<String, Database> databases_;
      std::map<String, String> spectra_data_;
      String current_list_;
      std::set<String> lists_;
      std::deque<RawResult> results_;
      RawResult* current_result_ = nullptr;
    };
  }

  void read(const String& filename, const String& version, std::vector<ProteinIdentification>& proteins,
            std::vector<PeptideIdentification>& peptides)
  {
    MzIdentMLReader reader(filename, version);
    SAX2Reader(true).parseFile(filename, reader, "mzIdentML file");
    // The caller's lists are touched only here, after parseFile has returned. An exception from
    // the parse or the assembly leaves them as they were.
    proteins = std::move(reader.proteins);
    peptides = std::move(reader.peptides);
  }
}
