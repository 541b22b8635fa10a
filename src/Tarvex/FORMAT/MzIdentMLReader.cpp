#include "MzIdentMLIO.h"
#include "MzIdentMLSupport.h"

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <xercesc/sax/Locator.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <set>

namespace Tarvex::Internal::MzIdentML
{
  namespace
  {
    struct Param
    {
      String accession;
      String name;
      String value;
      String unit_accession;
      String unit_name;
      String type;
      bool is_cv = false;
    };

    struct RawModification
    {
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
      std::vector<std::pair<int, char>> substitutions;
    };

    struct RawEvidence
    {
      String peptide_ref;
      String dbsequence_ref;
      int start = PeptideEvidence::UNKNOWN_POSITION;
      int end = PeptideEvidence::UNKNOWN_POSITION;
      char pre = PeptideEvidence::UNKNOWN_AA;
      char post = PeptideEvidence::UNKNOWN_AA;
    };

    struct RawItem
    {
      String element_id;
      int charge = 0;
      double experimental_mz = 0.0;
      bool has_experimental_mz = false;
      unsigned int rank = 0;
      String peptide_ref;
      StringList evidence_refs;
      std::vector<Param> params;
    };

    struct RawResult
    {
      String list_ref;
      String spectrum_id;
      String spectra_data_ref;
      std::vector<RawItem> items;
      std::vector<Param> params;
    };

    struct RawDBSequence
    {
      String accession;
      String database_ref;
      String description;
      String sequence;
      std::vector<Param> params;
    };

    struct RawProtocol
    {
      String software_ref;
      ProteinIdentification::SearchParameters parameters;
    };

    struct RawRun
    {
      String element_id;
      String name;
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

    /// A parameter's value as a typed meta value: numbers stay numbers.
    DataValue metaValueOf(const Param& param)
    {
      if (param.type == "xsd:string") return DataValue(param.value);
      if (param.value.empty()) return DataValue();
      try
      {
        if (param.type == "xsd:long" || param.type == "xsd:int" || param.type == "xsd:integer") return DataValue(param.value.toInt64());
        if (!param.value.empty() && param.type != "xsd:boolean") return DataValue(param.value.toDouble());
      }
      catch (const Exception::ConversionError&)
      {
      }
      return DataValue(param.value);
    }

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
      if (residue != '.' && residue != 'X') site = site.empty() ? String(residue) : site + " " + residue;
      return site.empty() ? name : name + " (" + site + ")";
    }

    class MzIdentMLReader : public XMLHandler
    {
    public:
      MzIdentMLReader(const String& filename, const String& version) : XMLHandler(filename, version) {}

      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      bool saw_root = false;

      void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }

      void startElement(const XMLCh*, const XMLCh* localname, const XMLCh*, const xercesc::Attributes& attributes) override
      {
        const String element = sm_.convert(localname);
        if (open_tags_.size() >= max_depth_) fail_("elements nested deeper than " + String(max_depth_));
        attributes_.clear();
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
          attributes_[sm_.convert(attributes.getLocalName(i))] = sm_.convert(attributes.getValue(i));
        const String parent = open_tags_.empty() ? String() : open_tags_.back();
        open_tags_.push_back(element);
        text_.clear();
        if (open_tags_.size() == 1)
        {
          if (element != "MzIdentML") fail_("not an mzIdentML file (root element '" + element + "')");
          saw_root = true;
          const String version = attribute_("version");
          if (!version.empty() && !version.hasPrefix("1.1") && !version.hasPrefix("1.2"))
            fail_("unsupported mzIdentML version '" + version + "'");
          creation_date_ = attribute_("creationDate");
          return;
        }
        start_(element, parent);
      }

      void characters(const XMLCh* chars, const XMLSize_t length) override
      {
        if (collect_text_) text_ += sm_.convert(chars, length);
      }

      void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override
      {
        const String element = open_tags_.back();
        end_(element);
        open_tags_.pop_back();
      }

      void endDocument() override { assemble_(); }

    private:
      [[noreturn]] void fail_(const String& message) const
      {
        const auto line = locator_ ? static_cast<unsigned int>(locator_->getLineNumber()) : 0u;
        const auto column = locator_ ? static_cast<unsigned int>(locator_->getColumnNumber()) : 0u;
        fatalError(LOAD, message, line, column);
      }

      String attribute_(const char* name) const
      {
        auto it = attributes_.find(name);
        return it == attributes_.end() ? String() : it->second;
      }

      bool has_(const char* name) const { return attributes_.count(name) > 0; }

      String required_(const char* name) const
      {
        auto it = attributes_.find(name);
        if (it == attributes_.end())
          fail_("element '" + open_tags_.back() + "' lacks the attribute '" + name + "'");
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
          fail_("'" + text + "' is not a number (" + what + " of '" + open_tags_.back() + "')");
        }
      }

      int int_(const String& text, const char* what) const
      {
        try
        {
          return text.toInt();
        }
        catch (const Exception::ConversionError&)
        {
          fail_("'" + text + "' is not an integer (" + what + " of '" + open_tags_.back() + "')");
        }
      }

      bool within_(const char* ancestor) const
      {
        return std::find(open_tags_.begin(), open_tags_.end(), ancestor) != open_tags_.end();
      }

      /// The parameter list that a cvParam or userParam under `parent` belongs to, or nullptr.
      std::vector<Param>* paramTarget_(const String& parent)
      {
        if (parent == "Modification" && current_peptide_) return &current_peptide_->modifications.back().params;
        if (parent == "SpectrumIdentificationItem" && current_result_) return &current_result_->items.back().params;
        if (parent == "SpectrumIdentificationResult" && current_result_) return &current_result_->params;
        if (parent == "DBSequence" && current_dbsequence_) return &current_dbsequence_->params;
        if (within_("SpectrumIdentificationProtocol")) return &protocol_params_;
        if (parent == "SoftwareName" || parent == "DatabaseName") return &name_params_;
        return nullptr;
      }

      void startParam_(const String& element, const String& parent)
      {
        std::vector<Param>* target = paramTarget_(parent);
        if (target == nullptr) return;
        Param param;
        param.is_cv = element == "cvParam";
        param.accession = attribute_("accession");
        param.name = attribute_("name");
        param.value = attribute_("value");
        param.unit_accession = attribute_("unitAccession");
        param.unit_name = attribute_("unitName");
        param.type = attribute_("type");
        if (param.is_cv && param.accession.empty()) fail_("cvParam without accession");
        target->push_back(param);
        applyProtocolParam_(target->back(), parent);
      }

      void start_(const String& element, const String& parent)
      {
        if (element == "cvParam" || element == "userParam") return startParam_(element, parent);
        if (element == "AnalysisSoftware")
        {
          current_software_ = required_("id");
          software_[current_software_] = Software{attribute_("name"), attribute_("version")};
          name_params_.clear();
          return;
        }
        if (element == "DBSequence")
        {
          const String id = required_("id");
          dbsequence_order_.push_back(id);
          current_dbsequence_ = &dbsequences_[id];
          current_dbsequence_->accession = required_("accession");
          current_dbsequence_->database_ref = attribute_("searchDatabase_ref");
          return;
        }
        if (element == "Seq" || element == "PeptideSequence")
        {
          collect_text_ = true;
          return;
        }
        if (element == "Peptide")
        {
          const String id = required_("id");
          current_peptide_ = &raw_peptides_[id];
          current_peptide_->element_id = id;
          return;
        }
        if (element == "Modification" && current_peptide_)
        {
          RawModification mod;
          if (has_("location"))
          {
            mod.has_location = true;
            mod.location = int_(attribute_("location"), "location");
          }
          mod.residues = attribute_("residues");
          if (has_("monoisotopicMassDelta"))
          {
            mod.has_mass = true;
            mod.mass_delta = double_(attribute_("monoisotopicMassDelta"), "monoisotopicMassDelta");
          }
          current_peptide_->modifications.push_back(mod);
          return;
        }
        if (element == "SubstitutionModification" && current_peptide_)
        {
          const String replacement = required_("replacementResidue");
          if (replacement.size() != 1) fail_("'" + replacement + "' is not one residue");
          current_peptide_->substitutions.emplace_back(int_(required_("location"), "location"), replacement[0]);
          return;
        }
        if (element == "PeptideEvidence")
        {
          RawEvidence evidence;
          evidence.peptide_ref = required_("peptide_ref");
          evidence.dbsequence_ref = attribute_("dBSequence_ref");
          if (has_("start")) evidence.start = int_(attribute_("start"), "start") - 1;
          if (has_("end")) evidence.end = int_(attribute_("end"), "end") - 1;
          evidence.pre = flankOf_(attribute_("pre"), PeptideEvidence::N_TERMINAL_AA);
          evidence.post = flankOf_(attribute_("post"), PeptideEvidence::C_TERMINAL_AA);
          evidences_[required_("id")] = evidence;
          return;
        }
        if (element == "SpectrumIdentification")
        {
          RawRun run;
          run.element_id = required_("id");
          run.name = attribute_("name");
          run.has_name = has_("name");
          run.protocol_ref = attribute_("spectrumIdentificationProtocol_ref");
          run.list_ref = attribute_("spectrumIdentificationList_ref");
          run.date = attribute_("activityDate");
          raw_runs_.push_back(run);
          return;
        }
        if (element == "InputSpectra" && parent == "SpectrumIdentification" && !raw_runs_.empty())
        {
          raw_runs_.back().spectra_refs.push_back(attribute_("spectraData_ref"));
          return;
        }
        if (element == "SearchDatabaseRef" && parent == "SpectrumIdentification" && !raw_runs_.empty())
        {
          raw_runs_.back().database_refs.push_back(attribute_("searchDatabase_ref"));
          return;
        }
        if (element == "SpectrumIdentificationProtocol")
        {
          current_protocol_ = required_("id");
          protocols_[current_protocol_].software_ref = attribute_("analysisSoftware_ref");
          protocol_params_.clear();
          return;
        }
        if (element == "SearchModification" && !current_protocol_.empty())
        {
          search_mod_ = {attribute_("fixedMod") == "true" || attribute_("fixedMod") == "1", attribute_("residues")};
          search_mod_rules_.clear();
          search_mod_name_.clear();
          return;
        }
        if (element == "Enzyme" && !current_protocol_.empty())
        {
          if (has_("missedCleavages"))
            protocols_[current_protocol_].parameters.missed_cleavages =
                static_cast<unsigned int>(std::max(0, int_(attribute_("missedCleavages"), "missedCleavages")));
          return;
        }
        if (element == "SearchDatabase")
        {
          databases_[required_("id")] = Database{attribute_("location"), attribute_("version")};
          return;
        }
        if (element == "SpectraData")
        {
          spectra_data_[required_("id")] = attribute_("location");
          return;
        }
        if (element == "SpectrumIdentificationList")
        {
          current_list_ = required_("id");
          return;
        }
        if (element == "SpectrumIdentificationResult")
        {
          results_.emplace_back();
          current_result_ = &results_.back();
          current_result_->list_ref = current_list_;
          current_result_->spectrum_id = required_("spectrumID");
          current_result_->spectra_data_ref = attribute_("spectraData_ref");
          return;
        }
        if (element == "SpectrumIdentificationItem" && current_result_)
        {
          RawItem item;
          item.element_id = required_("id");
          if (has_("chargeState")) item.charge = int_(attribute_("chargeState"), "chargeState");
          if (has_("experimentalMassToCharge"))
          {
            item.experimental_mz = double_(attribute_("experimentalMassToCharge"), "experimentalMassToCharge");
            item.has_experimental_mz = true;
          }
          if (has_("rank")) item.rank = static_cast<unsigned int>(std::max(0, int_(attribute_("rank"), "rank")));
          item.peptide_ref = attribute_("peptide_ref");
          current_result_->items.push_back(item);
          return;
        }
        if (element == "PeptideEvidenceRef" && current_result_ && parent == "SpectrumIdentificationItem")
        {
          current_result_->items.back().evidence_refs.push_back(required_("peptideEvidence_ref"));
          return;
        }
        // everything else (contacts, protein detection, fragmentation, ...) is not needed
      }

      static char flankOf_(const String& text, char terminal)
      {
        if (text.size() != 1) return PeptideEvidence::UNKNOWN_AA;
        return text[0] == '-' ? terminal : text[0];
      }

      /// Protocol parameters that set search parameters directly.
      void applyProtocolParam_(const Param& param, const String& parent)
      {
        if (current_protocol_.empty() || !within_("SpectrumIdentificationProtocol")) return;
        auto& sp = protocols_[current_protocol_].parameters;
        if (parent == "AdditionalSearchParams")
        {
          if (param.accession == "MS:1001212") sp.mass_type = ProteinIdentification::AVERAGE;
          if (param.accession == "MS:1001211") sp.mass_type = ProteinIdentification::MONOISOTOPIC;
          if (param.is_cv) return;
          if (param.name == "charges")
            sp.charges = param.value;
          else if (param.name == "taxonomy")
            sp.taxonomy = param.value;
          else
            sp.setMetaValue(param.name, metaValueOf(param));
          return;
        }
        if (parent == "SpecificityRules") search_mod_rules_.push_back(param.accession);
        if (parent == "SearchModification") search_mod_name_ = param.accession == unknown_modification ? String() : param.name;
        if (parent == "EnzymeName") sp.digestion_enzyme = ProteinIdentification::getEnzymeByName(param.name);
        const bool tolerance = parent == "FragmentTolerance" || parent == "ParentTolerance";
        if (tolerance && (param.accession == tolerance_plus || param.accession == tolerance_minus))
        {
          const double value = double_(param.value, "tolerance");
          const bool ppm = param.unit_accession == "UO:0000169" || param.unit_name == "parts per million";
          if (parent == "FragmentTolerance")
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

      void end_(const String& element)
      {
        if (element == "Seq" && current_dbsequence_) current_dbsequence_->sequence = String(text_).trim();
        if (element == "PeptideSequence" && current_peptide_) current_peptide_->sequence = String(text_).trim();
        if (element == "Seq" || element == "PeptideSequence") collect_text_ = false;
        if (element == "DBSequence" && current_dbsequence_)
        {
          for (const Param& param : current_dbsequence_->params)
            if (param.accession == protein_description) current_dbsequence_->description = param.value;
          current_dbsequence_ = nullptr;
        }
        if (element == "Peptide") current_peptide_ = nullptr;
        if (element == "AnalysisSoftware")
        {
          Software& software = software_[current_software_];
          if (!name_params_.empty() && !name_params_.front().name.empty()) software.name = name_params_.front().name;
          current_software_.clear();
        }
        if (element == "SearchModification" && !current_protocol_.empty()) finishSearchModification_();
        if (element == "SpectrumIdentificationProtocol") current_protocol_.clear();
        if (element == "SpectrumIdentificationResult") current_result_ = nullptr;
        if (element == "SpectrumIdentificationList") current_list_.clear();
      }

      void finishSearchModification_()
      {
        if (search_mod_name_.empty()) return;
        auto& sp = protocols_[current_protocol_].parameters;
        StringList& list = search_mod_.first ? sp.fixed_modifications : sp.variable_modifications;
        StringList residues;
        search_mod_.second.split(' ', residues);
        if (residues.empty()) residues.push_back(".");
        for (const String& residue : residues)
          if (!residue.empty()) list.push_back(siteText(search_mod_name_, residue[0], search_mod_rules_));
      }

      // ---- assembling the lists once the whole document is read

      [[noreturn]] void failAt_(const String& element_id, const String& message) const
      {
        fatalError(LOAD, "element '" + element_id + "': " + message);
      }

      const AASequence& peptide_(const String& id, const String& referrer)
      {
        auto cached = sequences_.find(id);
        if (cached != sequences_.end()) return cached->second;
        auto raw = raw_peptides_.find(id);
        if (raw == raw_peptides_.end()) failAt_(referrer, "refers to the unknown peptide '" + id + "'");
        return sequences_.emplace(id, buildSequence_(raw->second)).first->second;
      }

      AASequence buildSequence_(const RawPeptide& raw) const
      {
        String letters = raw.sequence;
        for (const auto& [location, replacement] : raw.substitutions)
        {
          if (location < 1 || static_cast<size_t>(location) > letters.size())
            failAt_(raw.element_id, "substitution at location " + String(location) + " outside the sequence");
          letters[static_cast<size_t>(location) - 1] = replacement;
        }
        AASequence sequence;
        try
        {
          sequence = AASequence::fromString(letters);
        }
        catch (const Exception::ParseError&)
        {
          failAt_(raw.element_id, "'" + raw.sequence + "' is not a peptide sequence");
        }
        if (sequence.empty()) failAt_(raw.element_id, "empty peptide sequence");
        for (const RawModification& mod : raw.modifications) applyModification_(raw, mod, sequence);
        return sequence;
      }

      /// The modification's name: a UNIMOD accession or name, or empty for "unknown modification".
      static String modificationName(const RawModification& mod)
      {
        for (const Param& param : mod.params)
        {
          if (param.accession == unknown_modification) continue;
          if (param.accession.hasPrefix("UNIMOD:") && ModificationsDB::getInstance().has(param.accession)) return param.accession;
          if (!param.name.empty() && ModificationsDB::getInstance().has(param.name)) return param.name;
        }
        return String();
      }

      void applyModification_(const RawPeptide& raw, const RawModification& mod, AASequence& sequence) const
      {
        auto& db = ModificationsDB::getInstance();
        const int size = static_cast<int>(sequence.size());
        int location = mod.location;
        if (!mod.has_location)
        {
          // without a location the residue must be unambiguous
          const size_t at = mod.residues.size() == 1 ? sequence.toUnmodifiedString().find(mod.residues[0]) : std::string::npos;
          if (at == std::string::npos || sequence.toUnmodifiedString().find(mod.residues[0], at + 1) != std::string::npos)
            failAt_(raw.element_id, "a modification without location");
          location = static_cast<int>(at) + 1;
        }
        if (location < 0 || location > size + 1) failAt_(raw.element_id, "modification location " + String(location) + " outside the peptide");
        const String name = modificationName(mod);
        if (name.empty() && !mod.has_mass) failAt_(raw.element_id, "a modification of unknown name and mass");
        constexpr double tolerance = 0.001;
        try
        {
          if (location == 0 || location == size + 1)
          {
            const bool n_term = location == 0;
            const size_t index = n_term ? 0 : static_cast<size_t>(size) - 1;
            const char residue = sequence[index].getOneLetterCode();
            const auto term = n_term ? ResidueModification::N_TERM : ResidueModification::C_TERM;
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
          failAt_(raw.element_id, e.what());
        }
      }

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
          if (param.is_cv || param.name != score_type_param) continue;
          ScoreType type{param.value, param.value.empty() ? String("score") : param.value, true};
          for (const Param& other : result.params)
            if (!other.is_cv && other.name == higher_better_param) type.higher_better = other.value != "false";
          return type;
        }
        if (!result.items.empty())
        {
          const ControlledVocabulary& cv = psiMS();
          for (const Param& param : result.items.front().params)
          {
            if (param.is_cv && cv.exists(param.accession) && cv.isChildOf(param.accession, psm_statistic) && !param.value.empty())
              return {param.name, param.name, !lowerIsBetter(param.name)};
          }
        }
        return {};
      }

      bool isEmptyPeptide_(const RawItem& item) const
      {
        auto raw = raw_peptides_.find(item.peptide_ref);
        return raw != raw_peptides_.end() && raw->second.sequence.empty();
      }

      PeptideIdentification buildIdentification_(const RawResult& result)
      {
        PeptideIdentification id;
        if (!result.spectrum_id.empty()) id.setMetaValue(MetaValueKeys::spectrum_reference, result.spectrum_id);
        const ScoreType score_type = scoreTypeOf_(result);
        id.setScoreType(score_type.name);
        id.setHigherScoreBetter(score_type.higher_better);
        for (const Param& param : result.params)
        {
          if (param.accession == retention_time || param.accession == scan_start_time || param.accession == "MS:1001114")
          {
            double rt = 0.0;
            try
            {
              rt = String(param.value.prefix(' ')).toDouble();
            }
            catch (const Exception::ConversionError&)
            {
              fatalError(LOAD, "'" + param.value + "' is not a retention time (spectrum '" + result.spectrum_id + "')");
            }
            if (param.unit_accession == "UO:0000031" || param.unit_name == "minute") rt *= 60.0;
            id.setRT(rt);
            continue;
          }
          if (!param.is_cv && (param.name == score_type_param || param.name == higher_better_param)) continue;
          if (!param.is_cv && param.name == threshold_param)
          {
            id.setSignificanceThreshold(metaValueOf(param).toDouble());
            continue;
          }
          id.setMetaValue(param.name.empty() ? param.accession : param.name, metaValueOf(param));
        }
        for (const RawItem& item : result.items)
        {
          if (item.has_experimental_mz && item.experimental_mz != 0.0 && !id.hasMZ()) id.setMZ(item.experimental_mz);
          if (!isEmptyPeptide_(item)) id.insertHit(buildHit_(item, score_type.param));
        }
        return id;
      }

      PeptideHit buildHit_(const RawItem& item, const String& score_type)
      {
        String peptide_ref = item.peptide_ref;
        if (peptide_ref.empty() && !item.evidence_refs.empty())
        {
          auto evidence = evidences_.find(item.evidence_refs.front());
          if (evidence != evidences_.end()) peptide_ref = evidence->second.peptide_ref;
        }
        if (peptide_ref.empty()) failAt_(item.element_id, "names no peptide");
        PeptideHit hit(0.0, item.rank, item.charge, peptide_(peptide_ref, item.element_id));
        bool scored = false;
        for (const Param& param : item.params)
        {
          const String name = param.name.empty() ? param.accession : param.name;
          if (!scored && !score_type.empty() && name == score_type)
          {
            try
            {
              hit.setScore(param.value.toDouble());
              scored = true;
              continue;
            }
            catch (const Exception::ConversionError&)
            {
              failAt_(item.element_id, "the score '" + param.value + "' is not a number");
            }
          }
          hit.setMetaValue(name, metaValueOf(param));
        }
        for (const String& ref : item.evidence_refs)
        {
          auto evidence = evidences_.find(ref);
          if (evidence == evidences_.end()) failAt_(item.element_id, "refers to the unknown peptide evidence '" + ref + "'");
          auto dbsequence = dbsequences_.find(evidence->second.dbsequence_ref);
          if (dbsequence == dbsequences_.end() || dbsequence->second.accession.empty()) continue;
          hit.addPeptideEvidence(PeptideEvidence(dbsequence->second.accession, evidence->second.start, evidence->second.end,
                                                 evidence->second.pre, evidence->second.post));
        }
        return hit;
      }

      ProteinIdentification buildRun_(const RawRun& raw) const
      {
        ProteinIdentification run;
        run.setIdentifier(raw.has_name ? raw.name : raw.element_id);
        const String date_text = raw.date.empty() ? creation_date_ : raw.date;
        if (!date_text.empty())
        {
          DateTime date;
          try
          {
            date.set(date_text);
            run.setDateTime(date);
          }
          catch (const Exception::ParseError&)
          {
            warning(LOAD, "'" + date_text + "' is not a date; the search run '" + run.getIdentifier() + "' has none");
          }
        }
        auto protocol = protocols_.find(raw.protocol_ref);
        if (protocol != protocols_.end())
        {
          run.setSearchParameters(protocol->second.parameters);
          auto software = software_.find(protocol->second.software_ref);
          if (software != software_.end())
          {
            run.setSearchEngine(software->second.name);
            run.setSearchEngineVersion(software->second.version);
          }
        }
        StringList files;
        for (const String& ref : raw.spectra_refs)
        {
          auto location = spectra_data_.find(ref);
          if (location != spectra_data_.end() && !location->second.empty()) files.push_back(location->second);
        }
        run.setSpectraFiles(files);
        std::set<String> databases(raw.database_refs.begin(), raw.database_refs.end());
        if (!raw.database_refs.empty())
        {
          auto database = databases_.find(raw.database_refs.front());
          if (database != databases_.end())
          {
            run.getSearchParameters().db = database->second.location;
            run.getSearchParameters().db_version = database->second.version;
          }
        }
        for (const String& id : dbsequence_order_)
        {
          const RawDBSequence& sequence = dbsequences_.at(id);
          if (sequence.accession.empty() || databases.count(sequence.database_ref) == 0) continue;
          ProteinHit hit(0.0, 0, sequence.accession, sequence.sequence);
          hit.setDescription(sequence.description);
          for (const Param& param : sequence.params)
            if (param.accession != protein_description) hit.setMetaValue(param.name, metaValueOf(param));
          run.insertHit(hit);
        }
        return run;
      }

      void assemble_()
      {
        std::map<String, String> identifier_of_list;
        for (const RawRun& raw : raw_runs_)
        {
          proteins.push_back(buildRun_(raw));
          identifier_of_list.emplace(raw.list_ref, proteins.back().getIdentifier());
        }
        for (const RawResult& result : results_)
        {
          peptides.push_back(buildIdentification_(result));
          auto identifier = identifier_of_list.find(result.list_ref);
          peptides.back().setIdentifier(identifier != identifier_of_list.end() ? identifier->second : result.list_ref);
        }
      }

      static constexpr size_t max_depth_ = 64;
      const xercesc::Locator* locator_ = nullptr;
      std::map<String, String> attributes_;
      String text_;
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
      std::map<String, AASequence> sequences_;
      std::map<String, RawEvidence> evidences_;
      std::vector<RawRun> raw_runs_;
      std::map<String, RawProtocol> protocols_;
      String current_protocol_;
      std::vector<Param> protocol_params_;
      std::pair<bool, String> search_mod_;
      StringList search_mod_rules_;
      String search_mod_name_;
      std::map<String, Database> databases_;
      std::map<String, String> spectra_data_;
      String current_list_;
      std::deque<RawResult> results_;
      RawResult* current_result_ = nullptr;
    };
  }

  void read(const String& filename, const String& version, std::vector<ProteinIdentification>& proteins,
            std::vector<PeptideIdentification>& peptides)
  {
    MzIdentMLReader reader(filename, version);
    SAX2Reader(true).parseFile(filename, reader, "mzIdentML file");
    if (!reader.saw_root)
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename, "not an mzIdentML file");
    proteins = std::move(reader.proteins);
    peptides = std::move(reader.peptides);
  }
}
