#include "MzIdentMLIO.h"
#include "MzIdentMLSupport.h"

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/XMLWriter.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <ostream>
#include <set>

namespace Tarvex::Internal::MzIdentML
{
  namespace
  {

    class MzIdentMLWriter : public XMLHandler
    {
    public:
      MzIdentMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                      const std::vector<PeptideIdentification>& peptides)
          : XMLHandler(filename, version), proteins_(proteins), peptides_(peptides) {}

      void writeDocument(std::ostream& os) override
      {
        prepare_();
        XMLWriter xml(os, file_);
        xml.declaration("UTF-8");
        xml.start("MzIdentML")
            .attribute("id", "Tarvex")
            .attribute("version", version_)
            .attribute("creationDate", DateTime::now().get())
            .attribute("xmlns", "http://psidev.info/psi/pi/mzIdentML/1.1")
            .attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
            .attribute("xsi:schemaLocation",
                       "http://psidev.info/psi/pi/mzIdentML/1.1 http://psidev.info/files/mzIdentML1.1.0.xsd")
            .open();
        xml.start("cvList").open();
        cv_(xml, "PSI-MS", "Proteomics Standards Initiative Mass Spectrometry Vocabularies",
            "https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo");
        cv_(xml, "UNIMOD", "UNIMOD", "http://www.unimod.org/obo/unimod.obo");
        cv_(xml, "UO", "UNIT-ONTOLOGY",
            "https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo");
        xml.end();
        writeSoftware_(xml);
        writeSequenceCollection_(xml);
        writeAnalysisCollection_(xml);
        writeProtocols_(xml);
        writeDataCollection_(xml);
        xml.end();
        xml.flush();
      }

    private:
      struct Run
      {
        const ProteinIdentification* run = nullptr;
        std::vector<const PeptideIdentification*> ids;
        std::vector<String> accessions; // DBSequence k of this run has id "DBSeq_<run>_<k>"
        std::map<String, size_t> accession_index;
        bool needs_placeholder = false;
      };

      static String runTag(size_t run) { return String(run); }
      static String emptyEvidence_(size_t run) { return "PE_" + runTag(run) + "_none"; }

      size_t accessionIndex_(Run& run, const String& accession)
      {
        auto [it, inserted] = run.accession_index.emplace(accession, run.accessions.size());
        if (inserted) run.accessions.push_back(accession);
        return it->second;
      }

      String dbSequenceId_(size_t run, const String& accession) const
      {
        if (accession.empty()) return "DBSeq_" + runTag(run) + "_none";
        return "DBSeq_" + runTag(run) + "_" + String(runs_[run].accession_index.at(accession));
      }

      String evidenceKey_(size_t run, const String& peptide, const PeptideEvidence& evidence) const
      {
        return peptide + "|" + dbSequenceId_(run, evidence.getProteinAccession()) + "|" + String(evidence.getStart()) + "|" +
               String(evidence.getEnd()) + "|" + evidence.getAABefore() + evidence.getAAAfter();
      }

      void prepare_()
      {
        for (const ProteinIdentification& run : proteins_)
        {
          runs_.push_back(Run{&run, {}, {}, {}, false});
          run_by_identifier_.emplace(run.getIdentifier(), runs_.size() - 1);
        }
        for (const PeptideIdentification& id : peptides_)
        {
          auto found = run_by_identifier_.find(id.getIdentifier());
          if (found == run_by_identifier_.end())
          {
            extra_runs_.emplace_back();
            extra_runs_.back().setIdentifier(id.getIdentifier());
            runs_.push_back(Run{&extra_runs_.back(), {}, {}, {}, false});
            found = run_by_identifier_.emplace(id.getIdentifier(), runs_.size() - 1).first;
          }
          runs_[found->second].ids.push_back(&id);
        }
        // a run without identifications has no valid mzIdentML form (its list would be empty)
        if (std::any_of(runs_.begin(), runs_.end(), [](const Run& run) { return !run.ids.empty(); }))
        {
          for (const Run& run : runs_)
            if (run.ids.empty())
              warning(STORE, "the search run '" + run.run->getIdentifier() + "' has no identifications and is left out");
          std::erase_if(runs_, [](const Run& run) { return run.ids.empty(); });
        }
        if (runs_.empty())
        {
          extra_runs_.emplace_back();
          runs_.push_back(Run{&extra_runs_.back(), {}, {}, {}, false});
        }
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          Run& run = runs_[r];
          for (const ProteinHit& hit : run.run->getHits())
            if (!hit.getAccession().empty()) accessionIndex_(run, hit.getAccession());
          for (const PeptideIdentification* id : run.ids)
          {
            if (id->getHits().empty()) run.needs_placeholder = needs_empty_peptide_ = true;
            for (const PeptideHit& hit : id->getHits())
            {
              const String text = hit.getSequence().toString();
              if (peptide_ids_.emplace(text, "PEP_" + String(peptide_ids_.size())).second) peptide_order_.push_back(&hit.getSequence());
              bool has_evidence = false;
              for (const PeptideEvidence& evidence : hit.getPeptideEvidences())
              {
                if (evidence.getProteinAccession().empty()) continue;
                accessionIndex_(run, evidence.getProteinAccession());
                has_evidence = true;
              }
              if (!has_evidence) run.needs_placeholder = true;
            }
          }
        }
      }

      static void cv_(XMLWriter& xml, const char* id, const char* full_name, const char* uri)
      {
        xml.start("cv").attribute("id", id).attribute("fullName", full_name).attribute("uri", uri).empty();
      }

      static XMLWriter& startCvParam_(XMLWriter& xml, const String& accession, const String& name)
      {
        const char* cv = accession.hasPrefix("UNIMOD:") ? "UNIMOD" : "PSI-MS";
        return xml.start("cvParam").attribute("cvRef", cv).attribute("accession", accession).attribute("name", name);
      }

      static void addUnit_(XMLWriter& xml, const String& unit_accession, const String& unit_name)
      {
        if (unit_accession.empty()) return;
        xml.attribute("unitCvRef", "UO").attribute("unitAccession", unit_accession).attribute("unitName", unit_name);
      }

      /// A cvParam with a text value, which is left out when empty.
      static void cvParam_(XMLWriter& xml, const String& accession, const String& name, const String& value = "",
                           const String& unit_accession = "", const String& unit_name = "")
      {
        startCvParam_(xml, accession, name);
        if (!value.empty()) xml.attribute("value", value);
        addUnit_(xml, unit_accession, unit_name);
        xml.empty();
      }

      static void cvParam_(XMLWriter& xml, const String& accession, const String& name, double value,
                           const String& unit_accession, const String& unit_name)
      {
        startCvParam_(xml, accession, name).attribute("value", value);
        addUnit_(xml, unit_accession, unit_name);
        xml.empty();
      }

      template <typename Value>
      static void userParam_(XMLWriter& xml, const String& name, const Value& value, const char* type)
      {
        xml.start("userParam").attribute("name", name).attribute("value", value).attribute("type", type).empty();
      }

      static void metaParams_(XMLWriter& xml, const MetaInfoInterface& meta, const String& skip = "")
      {
        for (const auto& [name, value] : meta.metaValues())
        {
          if (name == skip) continue;
          switch (value.valueType())
          {
            case DataValue::EMPTY_VALUE: xml.start("userParam").attribute("name", name).empty(); break;
            case DataValue::INT_VALUE: userParam_(xml, name, value.toInt(), "xsd:long"); break;
            case DataValue::DOUBLE_VALUE: userParam_(xml, name, value.toDouble(), "xsd:double"); break;
            default: userParam_(xml, name, value.toString(), "xsd:string");
          }
        }
      }

      /// A parameter named by `name`: a cvParam when the vocabulary has the term, else a userParam.
      static void namedParam_(XMLWriter& xml, const String& name, const String& value, const char* type)
      {
        const String accession = termAccession(name);
        if (accession.empty())
          userParam_(xml, name, value, type);
        else
          cvParam_(xml, accession, name, value);
      }

      /// The same for a number, which a cvParam always carries.
      static void namedParam_(XMLWriter& xml, const String& name, double value, const char* type)
      {
        const String accession = termAccession(name);
        if (accession.empty())
          userParam_(xml, name, value, type);
        else
          cvParam_(xml, accession, name, value, "", "");
      }

      void writeSoftware_(XMLWriter& xml) const
      {
        xml.start("AnalysisSoftwareList").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          const String engine = run.getSearchEngine().empty() ? String("unknown") : run.getSearchEngine();
          xml.start("AnalysisSoftware")
              .attribute("id", "AS_" + String(r))
              .attribute("name", engine)
              .attribute("version", run.getSearchEngineVersion())
              .open();
          xml.start("SoftwareName").open();
          const String accession = termAccession(engine);
          if (accession.empty())
            xml.start("userParam").attribute("name", engine).empty();
          else
            cvParam_(xml, accession, engine);
          xml.end();
          xml.end();
        }
        xml.end();
      }

      static void writeModification_(XMLWriter& xml, size_t location, const ResidueModification& mod, char residue)
      {
        xml.start("Modification").attribute("location", location);
        if (residue != 0) xml.attribute("residues", String(residue));
        xml.attribute("monoisotopicMassDelta", mod.getDiffMonoMass()).open();
        if (mod.getUniModAccession().empty())
          cvParam_(xml, unknown_modification, "unknown modification");
        else
          cvParam_(xml, mod.getUniModAccession(), mod.getId());
        xml.end();
      }

      void writeSequenceCollection_(XMLWriter& xml) const
      {
        bool any_sequence = std::any_of(runs_.begin(), runs_.end(), [](const Run& r) { return !r.accessions.empty() || r.needs_placeholder; });
        if (!any_sequence) return;
        xml.start("SequenceCollection").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const Run& run = runs_[r];
          std::map<String, const ProteinHit*> hits;
          for (const ProteinHit& hit : run.run->getHits()) hits.emplace(hit.getAccession(), &hit);
          for (const String& accession : run.accessions)
          {
            xml.start("DBSequence")
                .attribute("id", dbSequenceId_(r, accession))
                .attribute("accession", accession)
                .attribute("searchDatabase_ref", "SDB_" + String(r));
            auto hit = hits.find(accession);
            if (hit == hits.end())
            {
              xml.empty();
              continue;
            }
            xml.open();
            if (!hit->second->getSequence().empty()) xml.start("Seq").content(hit->second->getSequence());
            if (!hit->second->getDescription().empty())
              cvParam_(xml, protein_description, "protein description", hit->second->getDescription());
            metaParams_(xml, *hit->second);
            xml.end();
          }
          // hits without a protein refer to a sequence without accession
          if (run.needs_placeholder)
          {
            xml.start("DBSequence")
                .attribute("id", dbSequenceId_(r, ""))
                .attribute("accession", "")
                .attribute("searchDatabase_ref", "SDB_" + String(r))
                .empty();
          }
        }
        // an identification without hits has one item of an empty peptide
        if (needs_empty_peptide_)
        {
          xml.start("Peptide").attribute("id", empty_peptide).open();
          xml.start("PeptideSequence").content("");
          xml.end();
        }
        for (const AASequence* sequence : peptide_order_)
        {
          xml.start("Peptide").attribute("id", peptide_ids_.at(sequence->toString())).open();
          xml.start("PeptideSequence").content(sequence->toUnmodifiedString());
          if (sequence->hasNTerminalModification()) writeModification_(xml, 0, *sequence->getNTerminalModification(), 0);
          for (size_t i = 0; i < sequence->size(); ++i)
          {
            const Residue& residue = (*sequence)[i];
            if (residue.isModified()) writeModification_(xml, i + 1, *residue.getModification(), residue.getOneLetterCode());
          }
          if (sequence->hasCTerminalModification())
            writeModification_(xml, sequence->size() + 1, *sequence->getCTerminalModification(), 0);
          xml.end();
        }
        std::set<String> written;
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          bool empty_written = false;
          for (const PeptideIdentification* id : runs_[r].ids)
          {
            if (id->getHits().empty() && !empty_written)
            {
              writeEvidence_(xml, emptyEvidence_(r), empty_peptide, dbSequenceId_(r, ""), PeptideEvidence(""));
              empty_written = true;
            }
            for (const PeptideHit& hit : id->getHits())
            {
              const String& peptide = peptide_ids_.at(hit.getSequence().toString());
              for (const PeptideEvidence& evidence : evidencesOf_(hit))
              {
                const String key = evidenceKey_(r, peptide, evidence);
                if (!written.insert(key).second) continue;
                writeEvidence_(xml, evidence_ids_.emplace(key, "PE_" + String(evidence_ids_.size())).first->second, peptide,
                               dbSequenceId_(r, evidence.getProteinAccession()), evidence);
              }
            }
          }
        }
        xml.end();
      }

      /// The evidences to write for a hit: its own, or one of no protein.
      static std::vector<PeptideEvidence> evidencesOf_(const PeptideHit& hit)
      {
        std::vector<PeptideEvidence> evidences;
        for (const PeptideEvidence& evidence : hit.getPeptideEvidences())
          if (!evidence.getProteinAccession().empty()) evidences.push_back(evidence);
        if (evidences.empty()) evidences.emplace_back("");
        return evidences;
      }

      static char flank(char aa)
      {
        if (aa == PeptideEvidence::N_TERMINAL_AA || aa == PeptideEvidence::C_TERMINAL_AA) return '-';
        return (aa >= 'A' && aa <= 'Z') || aa == '?' ? aa : 0;
      }

      static void writeEvidence_(XMLWriter& xml, const String& id, const String& peptide, const String& dbsequence,
                                 const PeptideEvidence& evidence)
      {
        xml.start("PeptideEvidence").attribute("id", id).attribute("peptide_ref", peptide).attribute("dBSequence_ref",
                                                                                                   dbsequence);
        if (evidence.getStart() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("start", evidence.getStart() + 1);
        if (evidence.getEnd() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("end", evidence.getEnd() + 1);
        const char pre = evidence.getAABefore() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAABefore());
        const char post = evidence.getAAAfter() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAAAfter());
        if (pre != 0) xml.attribute("pre", String(pre));
        if (post != 0) xml.attribute("post", String(post));
        xml.empty();
      }

      void writeAnalysisCollection_(XMLWriter& xml) const
      {
        xml.start("AnalysisCollection").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          xml.start("SpectrumIdentification")
              .attribute("id", "SI_" + String(r))
              .attribute("name", run.getIdentifier())
              .attribute("spectrumIdentificationProtocol_ref", "SIP_" + String(r))
              .attribute("spectrumIdentificationList_ref", "SIL_" + String(r));
          if (run.getDateTime().isValid()) xml.attribute("activityDate", run.getDateTime().get());
          xml.open();
          for (size_t f = 0; f < spectraFileCount_(r); ++f)
            xml.start("InputSpectra").attribute("spectraData_ref", "SD_" + String(r) + "_" + String(f)).empty();
          xml.start("SearchDatabaseRef").attribute("searchDatabase_ref", "SDB_" + String(r)).empty();
          xml.end();
        }
        xml.end();
      }

      size_t spectraFileCount_(size_t run) const { return std::max<size_t>(1, runs_[run].run->getSpectraFiles().size()); }

      static void writeTolerance_(XMLWriter& xml, const char* element, double value, bool ppm)
      {
        xml.start(element).open();
        const String unit = ppm ? "UO:0000169" : "UO:0000221";
        const String unit_name = ppm ? "parts per million" : "dalton";
        cvParam_(xml, tolerance_plus, "search tolerance plus value", value, unit, unit_name);
        cvParam_(xml, tolerance_minus, "search tolerance minus value", value, unit, unit_name);
        xml.end();
      }

      static void writeSearchModifications_(XMLWriter& xml, const ProteinIdentification::SearchParameters& sp)
      {
        std::vector<std::pair<const ResidueModification*, bool>> mods;
        for (const auto& [list, fixed] : {std::pair{&sp.fixed_modifications, true}, std::pair{&sp.variable_modifications, false}})
        {
          for (const String& text : *list)
          {
            try
            {
              for (const ResidueModification* mod : ModificationsDB::getInstance().fromSearchParameter(text)) mods.emplace_back(mod, fixed);
            }
            catch (const Exception::ParseError&)
            {
              Log_warn << "the search modification '" << text << "' is unknown and not written to mzIdentML\n";
            }
          }
        }
        if (mods.empty()) return;
        xml.start("ModificationParams").open();
        for (const auto& [mod, fixed] : mods)
        {
          // The mass delta is a single-precision number, written as the double it widens to.
          xml.start("SearchModification")
              .attribute("fixedMod", fixed)
              .attribute("massDelta", static_cast<double>(static_cast<float>(mod->getDiffMonoMass())))
              .attribute("residues", String(mod->getOrigin() == 'X' ? '.' : mod->getOrigin()))
              .open();
          const auto term = mod->getTermSpecificity();
          if (term != ResidueModification::ANYWHERE)
          {
            static const std::map<int, std::pair<const char*, const char*>> rules{
                {ResidueModification::N_TERM, {"MS:1001189", "modification specificity peptide N-term"}},
                {ResidueModification::C_TERM, {"MS:1001190", "modification specificity peptide C-term"}},
                {ResidueModification::PROTEIN_N_TERM, {"MS:1002057", "modification specificity protein N-term"}},
                {ResidueModification::PROTEIN_C_TERM, {"MS:1002058", "modification specificity protein C-term"}}};
            xml.start("SpecificityRules").open();
            cvParam_(xml, rules.at(term).first, rules.at(term).second);
            xml.end();
          }
          if (mod->getUniModAccession().empty())
            cvParam_(xml, unknown_modification, "unknown modification");
          else
            cvParam_(xml, mod->getUniModAccession(), mod->getId());
          xml.end();
        }
        xml.end();
      }

      void writeProtocols_(XMLWriter& xml) const
      {
        xml.start("AnalysisProtocolCollection").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const auto& sp = runs_[r].run->getSearchParameters();
          xml.start("SpectrumIdentificationProtocol")
              .attribute("id", "SIP_" + String(r))
              .attribute("analysisSoftware_ref", "AS_" + String(r))
              .open();
          xml.start("SearchType").open();
          cvParam_(xml, "MS:1001083", "ms-ms search");
          xml.end();
          xml.start("AdditionalSearchParams").open();
          if (sp.mass_type == ProteinIdentification::AVERAGE)
          {
            cvParam_(xml, "MS:1001212", "parent mass type average");
            cvParam_(xml, "MS:1001255", "fragment mass type average");
          }
          else
          {
            cvParam_(xml, "MS:1001211", "parent mass type mono");
            cvParam_(xml, "MS:1001256", "fragment mass type mono");
          }
          if (!sp.charges.empty()) userParam_(xml, "charges", sp.charges, "xsd:string");
          if (!sp.taxonomy.empty()) userParam_(xml, "taxonomy", sp.taxonomy, "xsd:string");
          metaParams_(xml, sp);
          xml.end();
          writeSearchModifications_(xml, sp);
          if (sp.digestion_enzyme != ProteinIdentification::UNKNOWN_ENZYME)
          {
            xml.start("Enzymes").open();
            xml.start("Enzyme").attribute("id", "ENZ_" + String(r)).attribute("missedCleavages", sp.missed_cleavages).open();
            xml.start("EnzymeName").open();
            namedParam_(xml, ProteinIdentification::getEnzymeName(sp.digestion_enzyme), "", "xsd:string");
            xml.end();
            xml.end();
            xml.end();
          }
          writeTolerance_(xml, "FragmentTolerance", sp.fragment_mass_tolerance, sp.fragment_mass_tolerance_ppm);
          writeTolerance_(xml, "ParentTolerance", sp.precursor_mass_tolerance, sp.precursor_mass_tolerance_ppm);
          xml.start("Threshold").open();
          cvParam_(xml, "MS:1001494", "no threshold");
          xml.end();
          xml.end();
        }
        xml.end();
      }

      void writeInputs_(XMLWriter& xml) const
      {
        xml.start("Inputs").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const auto& sp = runs_[r].run->getSearchParameters();
          xml.start("SearchDatabase").attribute("id", "SDB_" + String(r)).attribute("location", sp.db);
          if (!sp.db_version.empty()) xml.attribute("version", sp.db_version);
          xml.open();
          xml.start("DatabaseName").open();
          xml.start("userParam").attribute("name", sp.db).empty();
          xml.end();
          xml.end();
        }
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const StringList& files = runs_[r].run->getSpectraFiles();
          for (size_t f = 0; f < spectraFileCount_(r); ++f)
          {
            xml.start("SpectraData")
                .attribute("id", "SD_" + String(r) + "_" + String(f))
                .attribute("location", f < files.size() ? files[f] : String())
                .open();
            xml.start("SpectrumIDFormat").open();
            cvParam_(xml, "MS:1000777", "spectrum identifier nativeID format");
            xml.end();
            xml.end();
          }
        }
        xml.end();
      }

      void writeItem_(XMLWriter& xml, size_t r, const String& id, const PeptideIdentification& identification,
                      const PeptideHit& hit) const
      {
        const String& peptide = peptide_ids_.at(hit.getSequence().toString());
        xml.start("SpectrumIdentificationItem")
            .attribute("id", id)
            .attribute("chargeState", hit.getCharge())
            .attribute("experimentalMassToCharge", identification.getMZ());
        if (hit.getCharge() != 0) xml.attribute("calculatedMassToCharge", hit.getSequence().getMZ(hit.getCharge()));
        xml.attribute("peptide_ref", peptide).attribute("rank", hit.getRank()).attribute("passThreshold", true).open();
        for (const PeptideEvidence& evidence : evidencesOf_(hit))
        {
          xml.start("PeptideEvidenceRef")
              .attribute("peptideEvidence_ref", evidence_ids_.at(evidenceKey_(r, peptide, evidence)))
              .empty();
        }
        const String score_type = identification.getScoreType().empty() ? String("score") : identification.getScoreType();
        namedParam_(xml, score_type, hit.getScore(), "xsd:double");
        metaParams_(xml, hit);
        xml.end();
      }

      void writeDataCollection_(XMLWriter& xml) const
      {
        xml.start("DataCollection").open();
        writeInputs_(xml);
        xml.start("AnalysisData").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          xml.start("SpectrumIdentificationList").attribute("id", "SIL_" + String(r)).open();
          for (size_t n = 0; n < runs_[r].ids.size(); ++n)
          {
            const PeptideIdentification& id = *runs_[r].ids[n];
            const String tag = String(r) + "_" + String(n);
            xml.start("SpectrumIdentificationResult")
                .attribute("id", "SIR_" + tag)
                .attribute("spectrumID", id.getMetaValue(MetaValueKeys::spectrum_reference).toString())
                .attribute("spectraData_ref", "SD_" + String(r) + "_0")
                .open();
            for (size_t h = 0; h < id.getHits().size(); ++h) writeItem_(xml, r, "SII_" + tag + "_" + String(h), id, id.getHits()[h]);
            if (id.getHits().empty())
            {
              xml.start("SpectrumIdentificationItem")
                  .attribute("id", "SII_" + tag + "_none")
                  .attribute("chargeState", 0)
                  .attribute("experimentalMassToCharge", id.getMZ())
                  .attribute("peptide_ref", empty_peptide)
                  .attribute("rank", 0)
                  .attribute("passThreshold", false)
                  .open();
              xml.start("PeptideEvidenceRef").attribute("peptideEvidence_ref", emptyEvidence_(r)).empty();
              xml.end();
            }
            if (id.hasRT()) cvParam_(xml, retention_time, "retention time", id.getRT(), "UO:0000010", "second");
            userParam_(xml, score_type_param, id.getScoreType(), "xsd:string");
            userParam_(xml, higher_better_param, id.isHigherScoreBetter(), "xsd:boolean");
            userParam_(xml, threshold_param, id.getSignificanceThreshold(), "xsd:double");
            metaParams_(xml, id, MetaValueKeys::spectrum_reference);
            xml.end();
          }
          xml.end();
        }
        xml.end();
        xml.end();
      }

      const std::vector<ProteinIdentification>& proteins_;
      const std::vector<PeptideIdentification>& peptides_;
      std::deque<ProteinIdentification> extra_runs_;
      std::vector<Run> runs_;
      std::map<String, size_t> run_by_identifier_;
      std::map<String, String> peptide_ids_;
      std::vector<const AASequence*> peptide_order_;
      mutable std::map<String, String> evidence_ids_;
      bool needs_empty_peptide_ = false;
    };
  }

  std::unique_ptr<XMLHandler> makeWriter(const String& filename, const String& version,
                                         const std::vector<ProteinIdentification>& proteins,
                                         const std::vector<PeptideIdentification>& peptides)
  {
    return std::make_unique<MzIdentMLWriter>(filename, version, proteins, peptides);
  }
}
