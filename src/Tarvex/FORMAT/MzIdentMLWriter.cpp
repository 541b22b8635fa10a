#include "MzIdentMLIO.h"
#include "MzIdentMLSupport.h"

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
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
    String esc(const String& text) { return XMLHandler::writeXMLEscape(text); }
    std::ostream& indent(std::ostream& os, int depth) { return os << String(static_cast<size_t>(depth), '\t'); }

    class MzIdentMLWriter : public XMLHandler
    {
    public:
      MzIdentMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                      const std::vector<PeptideIdentification>& peptides)
          : XMLHandler(filename, version), proteins_(proteins), peptides_(peptides) {}

      void writeDocument(std::ostream& os) override
      {
        prepare_();
        os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           << "<MzIdentML id=\"Tarvex\" version=\"" << version_ << "\" creationDate=\"" << DateTime::now().get()
           << "\" xmlns=\"http://psidev.info/psi/pi/mzIdentML/1.1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           << " xsi:schemaLocation=\"http://psidev.info/psi/pi/mzIdentML/1.1 http://psidev.info/files/mzIdentML1.1.0.xsd\">\n";
        indent(os, 1) << "<cvList>\n";
        indent(os, 2) << "<cv id=\"PSI-MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Vocabularies\" "
                         "uri=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n";
        indent(os, 2) << "<cv id=\"UNIMOD\" fullName=\"UNIMOD\" uri=\"http://www.unimod.org/obo/unimod.obo\"/>\n";
        indent(os, 2) << "<cv id=\"UO\" fullName=\"UNIT-ONTOLOGY\" "
                         "uri=\"https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo\"/>\n";
        indent(os, 1) << "</cvList>\n";
        writeSoftware_(os);
        writeSequenceCollection_(os);
        writeAnalysisCollection_(os);
        writeProtocols_(os);
        writeDataCollection_(os);
        os << "</MzIdentML>\n";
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

      static void cvParam_(std::ostream& os, int depth, const String& accession, const String& name, const String& value = "",
                           const String& unit_accession = "", const String& unit_name = "")
      {
        const String cv = accession.hasPrefix("UNIMOD:") ? "UNIMOD" : "PSI-MS";
        indent(os, depth) << "<cvParam cvRef=\"" << cv << "\" accession=\"" << esc(accession) << "\" name=\"" << esc(name) << '"';
        if (!value.empty()) os << " value=\"" << esc(value) << '"';
        if (!unit_accession.empty())
          os << " unitCvRef=\"UO\" unitAccession=\"" << unit_accession << "\" unitName=\"" << esc(unit_name) << '"';
        os << "/>\n";
      }

      static void userParam_(std::ostream& os, int depth, const String& name, const String& value, const char* type)
      {
        indent(os, depth) << "<userParam name=\"" << esc(name) << "\" value=\"" << esc(value) << "\" type=\"" << type << "\"/>\n";
      }

      static void metaParams_(std::ostream& os, int depth, const MetaInfoInterface& meta, const String& skip = "")
      {
        for (const auto& [name, value] : meta.metaValues())
        {
          if (name == skip) continue;
          switch (value.valueType())
          {
            case DataValue::EMPTY_VALUE: indent(os, depth) << "<userParam name=\"" << esc(name) << "\"/>\n"; break;
            case DataValue::INT_VALUE: userParam_(os, depth, name, String(value.toInt()), "xsd:long"); break;
            case DataValue::DOUBLE_VALUE: userParam_(os, depth, name, String::shortest(value.toDouble()), "xsd:double"); break;
            default: userParam_(os, depth, name, value.toString(), "xsd:string");
          }
        }
      }

      /// A parameter named by `name`: a cvParam when the vocabulary has the term, else a userParam.
      static void namedParam_(std::ostream& os, int depth, const String& name, const String& value, const char* type)
      {
        const String accession = termAccession(name);
        if (accession.empty())
          userParam_(os, depth, name, value, type);
        else
          cvParam_(os, depth, accession, name, value);
      }

      void writeSoftware_(std::ostream& os) const
      {
        indent(os, 1) << "<AnalysisSoftwareList>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          const String engine = run.getSearchEngine().empty() ? String("unknown") : run.getSearchEngine();
          indent(os, 2) << "<AnalysisSoftware id=\"AS_" << r << "\" name=\"" << esc(engine) << "\" version=\""
                        << esc(run.getSearchEngineVersion()) << "\">\n";
          indent(os, 3) << "<SoftwareName>\n";
          const String accession = termAccession(engine);
          if (accession.empty())
            indent(os, 4) << "<userParam name=\"" << esc(engine) << "\"/>\n";
          else
            cvParam_(os, 4, accession, engine);
          indent(os, 3) << "</SoftwareName>\n";
          indent(os, 2) << "</AnalysisSoftware>\n";
        }
        indent(os, 1) << "</AnalysisSoftwareList>\n";
      }

      static void writeModification_(std::ostream& os, size_t location, const ResidueModification& mod, char residue)
      {
        indent(os, 3) << "<Modification location=\"" << location << '"';
        if (residue != 0) os << " residues=\"" << residue << '"';
        os << " monoisotopicMassDelta=\"" << mod.getDiffMonoMass() << "\">\n";
        if (mod.getUniModAccession().empty())
          cvParam_(os, 4, unknown_modification, "unknown modification");
        else
          cvParam_(os, 4, mod.getUniModAccession(), mod.getId());
        indent(os, 3) << "</Modification>\n";
      }

      void writeSequenceCollection_(std::ostream& os) const
      {
        bool any_sequence = std::any_of(runs_.begin(), runs_.end(), [](const Run& r) { return !r.accessions.empty() || r.needs_placeholder; });
        if (!any_sequence) return;
        indent(os, 1) << "<SequenceCollection>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const Run& run = runs_[r];
          std::map<String, const ProteinHit*> hits;
          for (const ProteinHit& hit : run.run->getHits()) hits.emplace(hit.getAccession(), &hit);
          for (const String& accession : run.accessions)
          {
            indent(os, 2) << "<DBSequence id=\"" << dbSequenceId_(r, accession) << "\" accession=\"" << esc(accession)
                          << "\" searchDatabase_ref=\"SDB_" << r << "\"";
            auto hit = hits.find(accession);
            if (hit == hits.end())
            {
              os << "/>\n";
              continue;
            }
            os << ">\n";
            if (!hit->second->getSequence().empty()) indent(os, 3) << "<Seq>" << esc(hit->second->getSequence()) << "</Seq>\n";
            if (!hit->second->getDescription().empty())
              cvParam_(os, 3, protein_description, "protein description", hit->second->getDescription());
            metaParams_(os, 3, *hit->second);
            indent(os, 2) << "</DBSequence>\n";
          }
          // hits without a protein refer to a sequence without accession
          if (run.needs_placeholder)
            indent(os, 2) << "<DBSequence id=\"" << dbSequenceId_(r, "") << "\" accession=\"\" searchDatabase_ref=\"SDB_" << r << "\"/>\n";
        }
        // an identification without hits has one item of an empty peptide
        if (needs_empty_peptide_) indent(os, 2) << "<Peptide id=\"" << empty_peptide << "\">\n\t\t\t<PeptideSequence></PeptideSequence>\n\t\t</Peptide>\n";
        for (const AASequence* sequence : peptide_order_)
        {
          indent(os, 2) << "<Peptide id=\"" << peptide_ids_.at(sequence->toString()) << "\">\n";
          indent(os, 3) << "<PeptideSequence>" << sequence->toUnmodifiedString() << "</PeptideSequence>\n";
          if (sequence->hasNTerminalModification()) writeModification_(os, 0, *sequence->getNTerminalModification(), 0);
          for (size_t i = 0; i < sequence->size(); ++i)
          {
            const Residue& residue = (*sequence)[i];
            if (residue.isModified()) writeModification_(os, i + 1, *residue.getModification(), residue.getOneLetterCode());
          }
          if (sequence->hasCTerminalModification())
            writeModification_(os, sequence->size() + 1, *sequence->getCTerminalModification(), 0);
          indent(os, 2) << "</Peptide>\n";
        }
        std::set<String> written;
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          bool empty_written = false;
          for (const PeptideIdentification* id : runs_[r].ids)
          {
            if (id->getHits().empty() && !empty_written)
            {
              writeEvidence_(os, emptyEvidence_(r), empty_peptide, dbSequenceId_(r, ""), PeptideEvidence(""));
              empty_written = true;
            }
            for (const PeptideHit& hit : id->getHits())
            {
              const String& peptide = peptide_ids_.at(hit.getSequence().toString());
              for (const PeptideEvidence& evidence : evidencesOf_(hit))
              {
                const String key = evidenceKey_(r, peptide, evidence);
                if (!written.insert(key).second) continue;
                writeEvidence_(os, evidence_ids_.emplace(key, "PE_" + String(evidence_ids_.size())).first->second, peptide,
                               dbSequenceId_(r, evidence.getProteinAccession()), evidence);
              }
            }
          }
        }
        indent(os, 1) << "</SequenceCollection>\n";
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

      static void writeEvidence_(std::ostream& os, const String& id, const String& peptide, const String& dbsequence,
                                 const PeptideEvidence& evidence)
      {
        indent(os, 2) << "<PeptideEvidence id=\"" << id << "\" peptide_ref=\"" << peptide << "\" dBSequence_ref=\"" << dbsequence << '"';
        if (evidence.getStart() != PeptideEvidence::UNKNOWN_POSITION) os << " start=\"" << evidence.getStart() + 1 << '"';
        if (evidence.getEnd() != PeptideEvidence::UNKNOWN_POSITION) os << " end=\"" << evidence.getEnd() + 1 << '"';
        const char pre = evidence.getAABefore() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAABefore());
        const char post = evidence.getAAAfter() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAAAfter());
        if (pre != 0) os << " pre=\"" << pre << '"';
        if (post != 0) os << " post=\"" << post << '"';
        os << "/>\n";
      }

      void writeAnalysisCollection_(std::ostream& os) const
      {
        indent(os, 1) << "<AnalysisCollection>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          indent(os, 2) << "<SpectrumIdentification id=\"SI_" << r << "\" name=\"" << esc(run.getIdentifier())
                        << "\" spectrumIdentificationProtocol_ref=\"SIP_" << r << "\" spectrumIdentificationList_ref=\"SIL_" << r << '"';
          if (run.getDateTime().isValid()) os << " activityDate=\"" << run.getDateTime().get() << '"';
          os << ">\n";
          for (size_t f = 0; f < spectraFileCount_(r); ++f) indent(os, 3) << "<InputSpectra spectraData_ref=\"SD_" << r << "_" << f << "\"/>\n";
          indent(os, 3) << "<SearchDatabaseRef searchDatabase_ref=\"SDB_" << r << "\"/>\n";
          indent(os, 2) << "</SpectrumIdentification>\n";
        }
        indent(os, 1) << "</AnalysisCollection>\n";
      }

      size_t spectraFileCount_(size_t run) const { return std::max<size_t>(1, runs_[run].run->getSpectraFiles().size()); }

      static void writeTolerance_(std::ostream& os, const char* element, double value, bool ppm)
      {
        indent(os, 3) << "<" << element << ">\n";
        const String unit = ppm ? "UO:0000169" : "UO:0000221";
        const String unit_name = ppm ? "parts per million" : "dalton";
        cvParam_(os, 4, tolerance_plus, "search tolerance plus value", String::shortest(value), unit, unit_name);
        cvParam_(os, 4, tolerance_minus, "search tolerance minus value", String::shortest(value), unit, unit_name);
        indent(os, 3) << "</" << element << ">\n";
      }

      static void writeSearchModifications_(std::ostream& os, const ProteinIdentification::SearchParameters& sp)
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
        indent(os, 3) << "<ModificationParams>\n";
        for (const auto& [mod, fixed] : mods)
        {
          indent(os, 4) << "<SearchModification fixedMod=\"" << (fixed ? "true" : "false") << "\" massDelta=\""
                        << static_cast<float>(mod->getDiffMonoMass()) << "\" residues=\""
                        << (mod->getOrigin() == 'X' ? '.' : mod->getOrigin()) << "\">\n";
          const auto term = mod->getTermSpecificity();
          if (term != ResidueModification::ANYWHERE)
          {
            static const std::map<int, std::pair<const char*, const char*>> rules{
                {ResidueModification::N_TERM, {"MS:1001189", "modification specificity peptide N-term"}},
                {ResidueModification::C_TERM, {"MS:1001190", "modification specificity peptide C-term"}},
                {ResidueModification::PROTEIN_N_TERM, {"MS:1002057", "modification specificity protein N-term"}},
                {ResidueModification::PROTEIN_C_TERM, {"MS:1002058", "modification specificity protein C-term"}}};
            indent(os, 5) << "<SpecificityRules>\n";
            cvParam_(os, 6, rules.at(term).first, rules.at(term).second);
            indent(os, 5) << "</SpecificityRules>\n";
          }
          if (mod->getUniModAccession().empty())
            cvParam_(os, 5, unknown_modification, "unknown modification");
          else
            cvParam_(os, 5, mod->getUniModAccession(), mod->getId());
          indent(os, 4) << "</SearchModification>\n";
        }
        indent(os, 3) << "</ModificationParams>\n";
      }

      void writeProtocols_(std::ostream& os) const
      {
        indent(os, 1) << "<AnalysisProtocolCollection>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const auto& sp = runs_[r].run->getSearchParameters();
          indent(os, 2) << "<SpectrumIdentificationProtocol id=\"SIP_" << r << "\" analysisSoftware_ref=\"AS_" << r << "\">\n";
          indent(os, 3) << "<SearchType>\n";
          cvParam_(os, 4, "MS:1001083", "ms-ms search");
          indent(os, 3) << "</SearchType>\n";
          indent(os, 3) << "<AdditionalSearchParams>\n";
          if (sp.mass_type == ProteinIdentification::AVERAGE)
          {
            cvParam_(os, 4, "MS:1001212", "parent mass type average");
            cvParam_(os, 4, "MS:1001255", "fragment mass type average");
          }
          else
          {
            cvParam_(os, 4, "MS:1001211", "parent mass type mono");
            cvParam_(os, 4, "MS:1001256", "fragment mass type mono");
          }
          if (!sp.charges.empty()) userParam_(os, 4, "charges", sp.charges, "xsd:string");
          if (!sp.taxonomy.empty()) userParam_(os, 4, "taxonomy", sp.taxonomy, "xsd:string");
          metaParams_(os, 4, sp);
          indent(os, 3) << "</AdditionalSearchParams>\n";
          writeSearchModifications_(os, sp);
          if (sp.digestion_enzyme != ProteinIdentification::UNKNOWN_ENZYME)
          {
            indent(os, 3) << "<Enzymes>\n";
            indent(os, 4) << "<Enzyme id=\"ENZ_" << r << "\" missedCleavages=\"" << sp.missed_cleavages << "\">\n";
            indent(os, 5) << "<EnzymeName>\n";
            namedParam_(os, 6, ProteinIdentification::getEnzymeName(sp.digestion_enzyme), "", "xsd:string");
            indent(os, 5) << "</EnzymeName>\n";
            indent(os, 4) << "</Enzyme>\n";
            indent(os, 3) << "</Enzymes>\n";
          }
          writeTolerance_(os, "FragmentTolerance", sp.fragment_mass_tolerance, sp.fragment_mass_tolerance_ppm);
          writeTolerance_(os, "ParentTolerance", sp.precursor_mass_tolerance, sp.precursor_mass_tolerance_ppm);
          indent(os, 3) << "<Threshold>\n";
          cvParam_(os, 4, "MS:1001494", "no threshold");
          indent(os, 3) << "</Threshold>\n";
          indent(os, 2) << "</SpectrumIdentificationProtocol>\n";
        }
        indent(os, 1) << "</AnalysisProtocolCollection>\n";
      }

      void writeInputs_(std::ostream& os) const
      {
        indent(os, 2) << "<Inputs>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const auto& sp = runs_[r].run->getSearchParameters();
          indent(os, 3) << "<SearchDatabase id=\"SDB_" << r << "\" location=\"" << esc(sp.db) << '"';
          if (!sp.db_version.empty()) os << " version=\"" << esc(sp.db_version) << '"';
          os << ">\n";
          indent(os, 4) << "<DatabaseName>\n";
          indent(os, 5) << "<userParam name=\"" << esc(sp.db) << "\"/>\n";
          indent(os, 4) << "</DatabaseName>\n";
          indent(os, 3) << "</SearchDatabase>\n";
        }
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const StringList& files = runs_[r].run->getSpectraFiles();
          for (size_t f = 0; f < spectraFileCount_(r); ++f)
          {
            indent(os, 3) << "<SpectraData id=\"SD_" << r << "_" << f << "\" location=\"" << (f < files.size() ? esc(files[f]) : String())
                          << "\">\n";
            indent(os, 4) << "<SpectrumIDFormat>\n";
            cvParam_(os, 5, "MS:1000777", "spectrum identifier nativeID format");
            indent(os, 4) << "</SpectrumIDFormat>\n";
            indent(os, 3) << "</SpectraData>\n";
          }
        }
        indent(os, 2) << "</Inputs>\n";
      }

      void writeItem_(std::ostream& os, size_t r, const String& id, const PeptideIdentification& identification,
                      const PeptideHit& hit) const
      {
        const String& peptide = peptide_ids_.at(hit.getSequence().toString());
        indent(os, 5) << "<SpectrumIdentificationItem id=\"" << id << "\" chargeState=\"" << hit.getCharge()
                      << "\" experimentalMassToCharge=\"" << identification.getMZ() << '"';
        if (hit.getCharge() != 0) os << " calculatedMassToCharge=\"" << hit.getSequence().getMZ(hit.getCharge()) << '"';
        os << " peptide_ref=\"" << peptide << "\" rank=\"" << hit.getRank() << "\" passThreshold=\"true\">\n";
        for (const PeptideEvidence& evidence : evidencesOf_(hit))
          indent(os, 6) << "<PeptideEvidenceRef peptideEvidence_ref=\"" << evidence_ids_.at(evidenceKey_(r, peptide, evidence)) << "\"/>\n";
        const String score_type = identification.getScoreType().empty() ? String("score") : identification.getScoreType();
        namedParam_(os, 6, score_type, String::shortest(hit.getScore()), "xsd:double");
        metaParams_(os, 6, hit);
        indent(os, 5) << "</SpectrumIdentificationItem>\n";
      }

      void writeDataCollection_(std::ostream& os) const
      {
        indent(os, 1) << "<DataCollection>\n";
        writeInputs_(os);
        indent(os, 2) << "<AnalysisData>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          indent(os, 3) << "<SpectrumIdentificationList id=\"SIL_" << r << "\">\n";
          for (size_t n = 0; n < runs_[r].ids.size(); ++n)
          {
            const PeptideIdentification& id = *runs_[r].ids[n];
            const String tag = String(r) + "_" + String(n);
            indent(os, 4) << "<SpectrumIdentificationResult id=\"SIR_" << tag << "\" spectrumID=\""
                          << esc(id.getMetaValue(MetaValueKeys::spectrum_reference).toString()) << "\" spectraData_ref=\"SD_" << r << "_0\">\n";
            for (size_t h = 0; h < id.getHits().size(); ++h) writeItem_(os, r, "SII_" + tag + "_" + String(h), id, id.getHits()[h]);
            if (id.getHits().empty())
            {
              indent(os, 5) << "<SpectrumIdentificationItem id=\"SII_" << tag << "_none\" chargeState=\"0\" experimentalMassToCharge=\""
                            << id.getMZ() << "\" peptide_ref=\"" << empty_peptide << "\" rank=\"0\" passThreshold=\"false\">\n";
              indent(os, 6) << "<PeptideEvidenceRef peptideEvidence_ref=\"" << emptyEvidence_(r) << "\"/>\n";
              indent(os, 5) << "</SpectrumIdentificationItem>\n";
            }
            if (id.hasRT()) cvParam_(os, 5, retention_time, "retention time", String::shortest(id.getRT()), "UO:0000010", "second");
            userParam_(os, 5, score_type_param, id.getScoreType(), "xsd:string");
            userParam_(os, 5, higher_better_param, id.isHigherScoreBetter() ? "true" : "false", "xsd:boolean");
            userParam_(os, 5, threshold_param, String::shortest(id.getSignificanceThreshold()), "xsd:double");
            metaParams_(os, 5, id, MetaValueKeys::spectrum_reference);
            indent(os, 4) << "</SpectrumIdentificationResult>\n";
          }
          indent(os, 3) << "</SpectrumIdentificationList>\n";
        }
        indent(os, 2) << "</AnalysisData>\n";
        indent(os, 1) << "</DataCollection>\n";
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
