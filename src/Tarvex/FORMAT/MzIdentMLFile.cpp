/*
 * Converts search results between in-memory protein and peptide identifications and mzIdentML. On
 * storing, a writer first groups the identifications by search run and hands out element ids, then
 * prints the sections, whose elements refer to one another through those ids. On loading, a SAX
 * reader gathers raw records keyed by element id and turns them into runs, identifications and
 * hits once the document has ended, since references may point forwards. Both directions share
 * constants for accessions and user parameter names, so a change to what is written usually needs
 * a matching change in the reader.
 */
#include <Tarvex/FORMAT/MzIdentMLFile.h>

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <xercesc/sax/Locator.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <ostream>
#include <set>

namespace Tarvex
{
  namespace
  {
    using Internal::XMLHandler;

    /// The PSI-MS vocabulary, loaded once per process.
    const ControlledVocabulary& psiMS()
    {
      // The initialiser of a static local runs once even with several threads calling. If loading
      // throws, the static stays uninitialised and the next call tries the load again.
      static const ControlledVocabulary vocabulary = [] {
        ControlledVocabulary cv;
        cv.loadFromOBO("PSI-MS", File::find("/CV/psi-ms.obo"));
        return cv;
      }();
      return vocabulary;
    }

    /// The accession of a current PSI-MS term of that name; empty when there is none.
    String termAccession(const String& name)
    {
      const ControlledVocabulary& cv = psiMS();
      if (name.empty() || !cv.hasTermWithName(name)) return String();
      const auto& term = cv.getTermByName(name);
      // An obsolete term is treated like a missing one, so callers fall back to a userParam
      // instead of writing a retired accession.
      return term.obsolete ? String() : term.id;
    }

    // Parent term used when reading foreign files: a cvParam counts as a score if its accession
    // lies below this one in the vocabulary.
    constexpr const char* psm_statistic = "MS:1001143";
    constexpr const char* retention_time = "MS:1000894";
    // Accepted as a retention time on reading, while the writer uses the term above.
    constexpr const char* scan_start_time = "MS:1000016";
    constexpr const char* protein_description = "MS:1001088";
    // The writer gives the plus and minus terms the same value, because the search parameters hold
    // one symmetric tolerance; the reader merges the two again.
    constexpr const char* tolerance_plus = "MS:1001412";
    constexpr const char* tolerance_minus = "MS:1001413";
    // Written for a modification that has no UniMod accession. The reader does not take it as a
    // name and identifies the modification by its mass difference instead.
    constexpr const char* unknown_modification = "MS:1001460";
    // The peptide of the one item that stands for "no hit" (mzIdentML has no empty result).
    constexpr const char* empty_peptide = "PEP_none";

    // Our own user parameters at a SpectrumIdentificationResult.
    constexpr const char* score_type_param = "score type";
    // Stored beside the score type because the direction of a score cannot be derived reliably
    // from its name; the reader takes it over instead of guessing.
    constexpr const char* higher_better_param = "higher score better";
    // The reader turns this one back into the identification's threshold, so it does not show up
    // among the meta values after loading.
    constexpr const char* threshold_param = "significance threshold";

    /// Whether smaller values of a score are better, from its name (e-values, p-values,
    /// q-values, posterior error probabilities); other scores are taken as higher-better.
    bool lowerIsBetter(const String& name)
    {
      // Matching is done on a lower-case copy, so the spelling in the score name does not matter:
      // "SpecEValue" becomes "specevalue" and contains "evalue".
      String lower = name;
      lower.toLower();
      for (const char* marker : {"evalue", "e-value", "expect", "pvalue", "p-value", "qvalue", "q-value", "pep", "fdr",
                                 "error probability", "expectation"})
        if (lower.hasSubstring(marker)) return true;
      // No marker found, so a name such as "score" counts as higher-better.
      return false;
    }

    // Text from the caller has to pass through here before it goes into an attribute or element; a
    // raw "<", "&" or quote would break the XML.
    String esc(const String& text) { return XMLHandler::writeXMLEscape(text); }
    std::ostream& indent(std::ostream& os, int depth) { return os << String(static_cast<size_t>(depth), '\t'); }

    // ------------------------------------------------------------------ writing

    class MzIdentMLWriter : public XMLHandler
    {
    public:
      // Keeps references to both lists and copies neither, so they must outlive the writer and
      // stay unchanged while it is in use: ids and pointers are derived from their contents.
      MzIdentMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                      const std::vector<PeptideIdentification>& peptides)
          : XMLHandler(filename, version), proteins_(proteins), peptides_(peptides) {}

      // Prints the document from top to bottom after one preparation pass. That pass appends to
      // the writer's members, so a writer object serves for one document; a second call would add
      // the runs again.
      void writeDocument(std::ostream& os) override
      {
        prepare_();
        os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           << "<MzIdentML id=\"Tarvex\" version=\"" << version_ << "\" creationDate=\"" << DateTime::now().get()
           << "\" xmlns=\"http://psidev.info/psi/pi/mzIdentML/1.1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           << " xsi:schemaLocation=\"http://psidev.info/psi/pi/mzIdentML/1.1 http://psidev.info/files/mzIdentML1.1.0.xsd\">\n";
        // The ids "PSI-MS", "UNIMOD" and "UO" are the values that cvParam_ puts into cvRef and
        // unitCvRef, so they have to be changed in both places together.
        indent(os, 1) << "<cvList>\n";
        indent(os, 2) << "<cv id=\"PSI-MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Vocabularies\" "
                         "uri=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n";
        indent(os, 2) << "<cv id=\"UNIMOD\" fullName=\"UNIMOD\" uri=\"http://www.unimod.org/obo/unimod.obo\"/>\n";
        indent(os, 2) << "<cv id=\"UO\" fullName=\"UNIT-ONTOLOGY\" "
                         "uri=\"https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/unit.obo\"/>\n";
        indent(os, 1) << "</cvList>\n";
        // The sequence collection has to come before the data collection: it assigns the ids of
        // the peptide evidences, which the items look up later. The sections also follow the
        // element order that the mzIdentML schema prescribes.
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
        // Not owned: points into the caller's list or into extra_runs_.
        const ProteinIdentification* run = nullptr;
        // The identifications of this run in input order. The position in this list becomes part
        // of the result and item ids.
        std::vector<const PeptideIdentification*> ids;
        std::vector<String> accessions; // DBSequence k of this run has id "DBSeq_<run>_<k>"
        // The reverse of the list above, from accession to its position. accessionIndex_ extends
        // both together, which keeps them in step.
        std::map<String, size_t> accession_index;
        // Set when the run has an identification without hits or a hit without a protein
        // accession. Such entries still need a DBSequence to refer to, and this flag makes the
        // writer print one with an empty accession.
        bool needs_placeholder = false;
      };

      static String runTag(size_t run) { return String(run); }
      // Id of the one evidence that all identifications without hits in a run share, e.g.
      // "PE_0_none". The suffix keeps it apart from the numbered ids such as "PE_0".
      static String emptyEvidence_(size_t run) { return "PE_" + runTag(run) + "_none"; }

      // Returns the number of an accession within the run and registers it on first sight. The
      // sequence A, B, A yields 0, 1, 0, because emplace leaves an existing entry alone and the
      // size is taken before the insertion.
      size_t accessionIndex_(Run& run, const String& accession)
      {
        auto [it, inserted] = run.accession_index.emplace(accession, run.accessions.size());
        if (inserted) run.accessions.push_back(accession);
        return it->second;
      }

      // Builds the id under which a protein is declared and referenced. A non-empty accession must
      // have been registered by prepare_, otherwise at() throws. The third accession of run 0 gets
      // "DBSeq_0_2", and an empty accession gets the placeholder "DBSeq_0_none".
      String dbSequenceId_(size_t run, const String& accession) const
      {
        if (accession.empty()) return "DBSeq_" + runTag(run) + "_none";
        return "DBSeq_" + runTag(run) + "_" + String(runs_[run].accession_index.at(accession));
      }

      // Describes an evidence by everything that is written for it, so equal evidences of several
      // hits collapse into one element. The run is part of the key through the DBSequence id,
      // which keeps equal evidences of different runs apart. Declaring and referencing code must
      // both build the key here.
      String evidenceKey_(size_t run, const String& peptide, const PeptideEvidence& evidence) const
      {
        return peptide + "|" + dbSequenceId_(run, evidence.getProteinAccession()) + "|" + String(evidence.getStart()) + "|" +
               String(evidence.getEnd()) + "|" + evidence.getAABefore() + evidence.getAAAfter();
      }

      // Assigns identifications to runs, drops or invents runs where the format demands it, and
      // then numbers proteins and peptides. The order matters: accessions and ids contain the
      // run's index, so the run list has to be final before the numbering starts.
      void prepare_()
      {
        for (const ProteinIdentification& run : proteins_)
        {
          // The loop variable is a reference, so the stored address is that of the element in the
          // caller's list.
          runs_.push_back(Run{&run, {}, {}, {}, false});
          // With a duplicate identifier the first run keeps the entry and receives the
          // identifications of both.
          run_by_identifier_.emplace(run.getIdentifier(), runs_.size() - 1);
        }
        for (const PeptideIdentification& id : peptides_)
        {
          auto found = run_by_identifier_.find(id.getIdentifier());
          // An identification may name a run that is not among the protein identifications. A bare
          // run with that identifier is created for it, and later identifications with the same
          // identifier join it through the map.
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
          // This shifts the positions in runs_, so the indices in run_by_identifier_ no longer
          // hold and must not be used from here on.
          std::erase_if(runs_, [](const Run& run) { return run.ids.empty(); });
        }
        // Reached with no runs when both input lists are empty. One default run keeps the lists in
        // the document from being empty. If runs exist but none has identifications, they have all
        // been kept above.
        if (runs_.empty())
        {
          extra_runs_.emplace_back();
          runs_.push_back(Run{&extra_runs_.back(), {}, {}, {}, false});
        }
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          Run& run = runs_[r];
          // Protein hits are registered before the evidences, so they take the first numbers in
          // hit order, and proteins known from evidences alone follow.
          for (const ProteinHit& hit : run.run->getHits())
            if (!hit.getAccession().empty()) accessionIndex_(run, hit.getAccession());
          for (const PeptideIdentification* id : run.ids)
          {
            // Sets two flags: the run needs a protein without accession, and the document needs
            // the empty peptide, which is shared by all runs.
            if (id->getHits().empty()) run.needs_placeholder = needs_empty_peptide_ = true;
            for (const PeptideHit& hit : id->getHits())
            {
              const String text = hit.getSequence().toString();
              // The text includes modifications, so a modified and an unmodified form become two
              // peptides, while repeated hits share one. The size is read before the insertion,
              // giving PEP_0, PEP_1 and so on. The stored pointer refers to the sequence inside
              // the caller's hit.
              if (peptide_ids_.emplace(text, "PEP_" + String(peptide_ids_.size())).second) peptide_order_.push_back(&hit.getSequence());
              bool has_evidence = false;
              for (const PeptideEvidence& evidence : hit.getPeptideEvidences())
              {
                // Evidences without a protein are ignored here and in evidencesOf_. The two must
                // agree, or a hit could refer to a placeholder that was never declared.
                if (evidence.getProteinAccession().empty()) continue;
                accessionIndex_(run, evidence.getProteinAccession());
                has_evidence = true;
              }
              if (!has_evidence) run.needs_placeholder = true;
            }
          }
        }
      }

      // Empty strings for the value and the unit accession mean that the attribute is left out.
      // Name, value and accession are escaped here, so callers pass plain text.
      static void cvParam_(std::ostream& os, int depth, const String& accession, const String& name, const String& value = "",
                           const String& unit_accession = "", const String& unit_name = "")
      {
        // Accessions are told apart by prefix alone: "UNIMOD:35" refers to UNIMOD, anything else
        // to PSI-MS. Units are handled separately and refer to UO.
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

      // Writes meta values as userParams with an XML Schema type, from which metaValueOf restores
      // integers and doubles. The skip argument names a value that is already stored elsewhere in
      // the element and would otherwise appear twice.
      static void metaParams_(std::ostream& os, int depth, const MetaInfoInterface& meta, const String& skip = "")
      {
        for (const auto& [name, value] : meta.metaValues())
        {
          if (name == skip) continue;
          switch (value.valueType())
          {
            // Neither value nor type is written, which the reader turns back into an empty value.
            // An empty string differs from this by its type "xsd:string".
            case DataValue::EMPTY_VALUE: indent(os, depth) << "<userParam name=\"" << esc(name) << "\"/>\n"; break;
            case DataValue::INT_VALUE: userParam_(os, depth, name, String(value.toInt()), "xsd:long"); break;
            case DataValue::DOUBLE_VALUE: userParam_(os, depth, name, String::shortest(value.toDouble()), "xsd:double"); break;
            // Other kinds, such as lists, are written as their text and therefore come back as
            // strings.
            default: userParam_(os, depth, name, value.toString(), "xsd:string");
          }
        }
      }

      /// A parameter named by `name`: a cvParam when the vocabulary has the term, else a userParam.
      static void namedParam_(std::ostream& os, int depth, const String& name, const String& value, const char* type)
      {
        // The type is used for the userParam alone, as a cvParam has no such attribute. Without it
        // the reader takes a value that parses as a number for a double.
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
          // A run without a named engine still needs a software entry, because its protocol refers
          // to "AS_" and the run number. After loading, such a run has the engine "unknown".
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

      // Location 0 is the N-terminus, 1 to n are the residues and n + 1 is the C-terminus. Callers
      // pass 0 as the residue for a terminal modification, which leaves out the residues
      // attribute.
      static void writeModification_(std::ostream& os, size_t location, const ResidueModification& mod, char residue)
      {
        indent(os, 3) << "<Modification location=\"" << location << '"';
        if (residue != 0) os << " residues=\"" << residue << '"';
        os << " monoisotopicMassDelta=\"" << mod.getDiffMonoMass() << "\">\n";
        // Without an accession the name is not stored, and the mass difference written above is
        // what the reader has to go by.
        if (mod.getUniModAccession().empty())
          cvParam_(os, 4, unknown_modification, "unknown modification");
        else
          cvParam_(os, 4, mod.getUniModAccession(), mod.getId());
        indent(os, 3) << "</Modification>\n";
      }

      // Declares proteins, then peptides, then the evidences that link them. Although const, it
      // fills the mutable evidence_ids_, on which writeItem_ depends.
      void writeSequenceCollection_(std::ostream& os) const
      {
        // Nothing to declare means that there are no identifications either: each of them would
        // have registered an accession or requested the placeholder. Leaving early is therefore
        // harmless to the later id lookups.
        bool any_sequence = std::any_of(runs_.begin(), runs_.end(), [](const Run& r) { return !r.accessions.empty() || r.needs_placeholder; });
        if (!any_sequence) return;
        indent(os, 1) << "<SequenceCollection>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const Run& run = runs_[r];
          std::map<String, const ProteinHit*> hits;
          // If an accession occurs twice among the protein hits, the first hit supplies sequence,
          // description and meta values.
          for (const ProteinHit& hit : run.run->getHits()) hits.emplace(hit.getAccession(), &hit);
          for (const String& accession : run.accessions)
          {
            indent(os, 2) << "<DBSequence id=\"" << dbSequenceId_(r, accession) << "\" accession=\"" << esc(accession)
                          << "\" searchDatabase_ref=\"SDB_" << r << "\"";
            auto hit = hits.find(accession);
            // The accession is known from peptide evidences alone, so there is nothing to put
            // inside the element.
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
        // Runs over the pointers in order of first appearance, so PEP_0 comes first. Iterating
        // over the map instead would sort the ids by sequence text.
        for (const AASequence* sequence : peptide_order_)
        {
          indent(os, 2) << "<Peptide id=\"" << peptide_ids_.at(sequence->toString()) << "\">\n";
          indent(os, 3) << "<PeptideSequence>" << sequence->toUnmodifiedString() << "</PeptideSequence>\n";
          if (sequence->hasNTerminalModification()) writeModification_(os, 0, *sequence->getNTerminalModification(), 0);
          // Residue i is written with location i + 1, because location 0 is taken by the
          // N-terminus. In a peptide of 7 residues the last one has location 7 and the C-terminus
          // 8.
          for (size_t i = 0; i < sequence->size(); ++i)
          {
            const Residue& residue = (*sequence)[i];
            if (residue.isModified()) writeModification_(os, i + 1, *residue.getModification(), residue.getOneLetterCode());
          }
          if (sequence->hasCTerminalModification())
            writeModification_(os, sequence->size() + 1, *sequence->getCTerminalModification(), 0);
          indent(os, 2) << "</Peptide>\n";
        }
        // Shared by all runs, which works because the keys contain the run number.
        std::set<String> written;
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          bool empty_written = false;
          for (const PeptideIdentification* id : runs_[r].ids)
          {
            // All identifications without hits in this run refer to the same evidence, and a
            // second element with that id would make the document invalid.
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
                // The size is read before the insertion, so the ids count up from PE_0 without
                // gaps across the runs. The map remembers them for the references in the items.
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
        // The empty accession leads dbSequenceId_ to the placeholder protein. The result therefore
        // has at least one entry, and each item gets at least one evidence reference.
        if (evidences.empty()) evidences.emplace_back("");
        return evidences;
      }

      // Translates a neighbouring residue for the pre and post attributes. Both terminus markers
      // become '-', capital letters and '?' stay, and anything else gives 0, which means that the
      // attribute is not written.
      static char flank(char aa)
      {
        if (aa == PeptideEvidence::N_TERMINAL_AA || aa == PeptideEvidence::C_TERMINAL_AA) return '-';
        return (aa >= 'A' && aa <= 'Z') || aa == '?' ? aa : 0;
      }

      static void writeEvidence_(std::ostream& os, const String& id, const String& peptide, const String& dbsequence,
                                 const PeptideEvidence& evidence)
      {
        indent(os, 2) << "<PeptideEvidence id=\"" << id << "\" peptide_ref=\"" << peptide << "\" dBSequence_ref=\"" << dbsequence << '"';
        // Positions are counted from 0 in memory and from 1 in the file, so start 4 is written as
        // 5; the reader subtracts the 1 again. Unknown positions are left out instead of being
        // shifted.
        if (evidence.getStart() != PeptideEvidence::UNKNOWN_POSITION) os << " start=\"" << evidence.getStart() + 1 << '"';
        if (evidence.getEnd() != PeptideEvidence::UNKNOWN_POSITION) os << " end=\"" << evidence.getEnd() + 1 << '"';
        // The unknown marker is tested before flank sees the character, so an unknown neighbour is
        // omitted whatever character stands for it.
        const char pre = evidence.getAABefore() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAABefore());
        const char post = evidence.getAAAfter() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAAAfter());
        if (pre != 0) os << " pre=\"" << pre << '"';
        if (post != 0) os << " post=\"" << post << '"';
        os << "/>\n";
      }

      // Ties the parts of a run together: run 0 links protocol SIP_0, result list SIL_0, database
      // SDB_0 and its spectra files. The identifier goes into the name attribute, from which the
      // reader restores it.
      void writeAnalysisCollection_(std::ostream& os) const
      {
        indent(os, 1) << "<AnalysisCollection>\n";
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          indent(os, 2) << "<SpectrumIdentification id=\"SI_" << r << "\" name=\"" << esc(run.getIdentifier())
                        << "\" spectrumIdentificationProtocol_ref=\"SIP_" << r << "\" spectrumIdentificationList_ref=\"SIL_" << r << '"';
          // Without this attribute the reader uses the creation date of the document as the date
          // of the run.
          if (run.getDateTime().isValid()) os << " activityDate=\"" << run.getDateTime().get() << '"';
          os << ">\n";
          for (size_t f = 0; f < spectraFileCount_(r); ++f) indent(os, 3) << "<InputSpectra spectraData_ref=\"SD_" << r << "_" << f << "\"/>\n";
          indent(os, 3) << "<SearchDatabaseRef searchDatabase_ref=\"SDB_" << r << "\"/>\n";
          indent(os, 2) << "</SpectrumIdentification>\n";
        }
        indent(os, 1) << "</AnalysisCollection>\n";
      }

      // At least one, even for a run without spectra files, since the results refer to file 0 of
      // their run. InputSpectra and SpectraData both loop up to this count, so each reference
      // finds its element.
      size_t spectraFileCount_(size_t run) const { return std::max<size_t>(1, runs_[run].run->getSpectraFiles().size()); }

      // The unit accession and the unit name have to be chosen together, as the reader accepts
      // either of them as the sign for ppm.
      static void writeTolerance_(std::ostream& os, const char* element, double value, bool ppm)
      {
        indent(os, 3) << "<" << element << ">\n";
        const String unit = ppm ? "UO:0000169" : "UO:0000221";
        const String unit_name = ppm ? "parts per million" : "dalton";
        cvParam_(os, 4, tolerance_plus, "search tolerance plus value", String::shortest(value), unit, unit_name);
        cvParam_(os, 4, tolerance_minus, "search tolerance minus value", String::shortest(value), unit, unit_name);
        indent(os, 3) << "</" << element << ">\n";
      }

      // Resolves the modification texts of the search parameters first and prints afterwards, so
      // the enclosing list element appears only when at least one text could be resolved.
      static void writeSearchModifications_(std::ostream& os, const ProteinIdentification::SearchParameters& sp)
      {
        std::vector<std::pair<const ResidueModification*, bool>> mods;
        for (const auto& [list, fixed] : {std::pair{&sp.fixed_modifications, true}, std::pair{&sp.variable_modifications, false}})
        {
          for (const String& text : *list)
          {
            try
            {
              // One text can stand for several modifications, and each of them gets its own
              // element with the same fixed flag.
              for (const ResidueModification* mod : ModificationsDB::getInstance().fromSearchParameter(text)) mods.emplace_back(mod, fixed);
            }
            catch (const Exception::ParseError&)
            {
              // An unknown text costs this one entry and a warning; the rest of the file is still
              // stored.
              Log_warn << "the search modification '" << text << "' is unknown and not written to mzIdentML\n";
            }
          }
        }
        if (mods.empty()) return;
        indent(os, 3) << "<ModificationParams>\n";
        for (const auto& [mod, fixed] : mods)
        {
          // Origin 'X' means no particular residue and is written as '.', so a modification on M
          // gets residues "M" and a purely terminal one gets ".".
          indent(os, 4) << "<SearchModification fixedMod=\"" << (fixed ? "true" : "false") << "\" massDelta=\""
                        << static_cast<float>(mod->getDiffMonoMass()) << "\" residues=\""
                        << (mod->getOrigin() == 'X' ? '.' : mod->getOrigin()) << "\">\n";
          const auto term = mod->getTermSpecificity();
          if (term != ResidueModification::ANYWHERE)
          {
            // siteText translates these four accessions back into site names on loading, so both
            // tables must cover the same terms.
            static const std::map<int, std::pair<const char*, const char*>> rules{
                {ResidueModification::N_TERM, {"MS:1001189", "modification specificity peptide N-term"}},
                {ResidueModification::C_TERM, {"MS:1001190", "modification specificity peptide C-term"}},
                {ResidueModification::PROTEIN_N_TERM, {"MS:1002057", "modification specificity protein N-term"}},
                {ResidueModification::PROTEIN_C_TERM, {"MS:1002058", "modification specificity protein C-term"}}};
            indent(os, 5) << "<SpecificityRules>\n";
            // at() throws for a specificity that is missing from the table, so a new kind of
            // terminus needs an entry above.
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

      // One protocol per run, even where two runs share the same settings, since ids and
      // references are built from the run number. The reader rebuilds the search parameters from
      // the children of this element.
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
          // One mass type covers precursor and fragments, so both terms are written from the same
          // setting. The reader decides by the parent term.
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
          // The reader recognises "charges" and "taxonomy" by these exact names and puts them back
          // into their fields; other user parameters become meta values.
          if (!sp.charges.empty()) userParam_(os, 4, "charges", sp.charges, "xsd:string");
          if (!sp.taxonomy.empty()) userParam_(os, 4, "taxonomy", sp.taxonomy, "xsd:string");
          metaParams_(os, 4, sp);
          indent(os, 3) << "</AdditionalSearchParams>\n";
          writeSearchModifications_(os, sp);
          // With an unknown enzyme the whole block is left out, and the number of missed cleavages
          // with it, because that is an attribute of the enzyme.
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
          // Fits the items written below: hits are marked as passing regardless of their score or
          // the significance threshold, which is kept as a user parameter.
          cvParam_(os, 4, "MS:1001494", "no threshold");
          indent(os, 3) << "</Threshold>\n";
          indent(os, 2) << "</SpectrumIdentificationProtocol>\n";
        }
        indent(os, 1) << "</AnalysisProtocolCollection>\n";
      }

      // Declares the databases and spectra files to which the analysis collection, the proteins
      // and the results refer. The databases of all runs come first and the spectra files follow
      // in a second loop, as the schema orders them by kind.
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
            // The index exceeds the file list just when the run has no files. The entry then has
            // an empty location, which the reader does not add to the run's files.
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

      // Writes one hit. The peptide and evidence ids are looked up with at(), so a hit that
      // prepare_ or writeSequenceCollection_ has not seen ends in an exception instead of a
      // dangling reference.
      void writeItem_(std::ostream& os, size_t r, const String& id, const PeptideIdentification& identification,
                      const PeptideHit& hit) const
      {
        const String& peptide = peptide_ids_.at(hit.getSequence().toString());
        indent(os, 5) << "<SpectrumIdentificationItem id=\"" << id << "\" chargeState=\"" << hit.getCharge()
                      << "\" experimentalMassToCharge=\"" << identification.getMZ() << '"';
        // The mass is divided by the charge, so charge 0 (unknown) has no calculated value.
        if (hit.getCharge() != 0) os << " calculatedMassToCharge=\"" << hit.getSequence().getMZ(hit.getCharge()) << '"';
        os << " peptide_ref=\"" << peptide << "\" rank=\"" << hit.getRank() << "\" passThreshold=\"true\">\n";
        for (const PeptideEvidence& evidence : evidencesOf_(hit))
          indent(os, 6) << "<PeptideEvidenceRef peptideEvidence_ref=\"" << evidence_ids_.at(evidenceKey_(r, peptide, evidence)) << "\"/>\n";
        // An element needs some name for the score, so "score" stands in for an empty score type.
        // scoreTypeOf_ applies the same replacement when it looks for the score.
        const String score_type = identification.getScoreType().empty() ? String("score") : identification.getScoreType();
        // Has to come before the meta values: the reader takes the first parameter of this name as
        // the score, and a meta value of the same name would otherwise be mistaken for it.
        namedParam_(os, 6, score_type, String::shortest(hit.getScore()), "xsd:double");
        metaParams_(os, 6, hit);
        indent(os, 5) << "</SpectrumIdentificationItem>\n";
      }

      // Writes the inputs and then one result per identification. Tags combine run and position,
      // so the first hit of the third identification in run 0 gets the id "SII_0_2_0".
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
            // The reference to the spectrum is stored here as spectrumID and not among the
            // parameters. The file reference names the first spectra file of the run, which is
            // declared in any case.
            indent(os, 4) << "<SpectrumIdentificationResult id=\"SIR_" << tag << "\" spectrumID=\""
                          << esc(id.getMetaValue(MetaValueKeys::spectrum_reference).toString()) << "\" spectraData_ref=\"SD_" << r << "_0\">\n";
            for (size_t h = 0; h < id.getHits().size(); ++h) writeItem_(os, r, "SII_" + tag + "_" + String(h), id, id.getHits()[h]);
            if (id.getHits().empty())
            {
              // Carries the measured m/z of a spectrum without hits, as the result element has no
              // attribute for it. The reader recognises the item by the empty sequence of its
              // peptide and takes over the m/z without making a hit.
              indent(os, 5) << "<SpectrumIdentificationItem id=\"SII_" << tag << "_none\" chargeState=\"0\" experimentalMassToCharge=\""
                            << id.getMZ() << "\" peptide_ref=\"" << empty_peptide << "\" rank=\"0\" passThreshold=\"false\">\n";
              indent(os, 6) << "<PeptideEvidenceRef peptideEvidence_ref=\"" << emptyEvidence_(r) << "\"/>\n";
              indent(os, 5) << "</SpectrumIdentificationItem>\n";
            }
            if (id.hasRT()) cvParam_(os, 5, retention_time, "retention time", String::shortest(id.getRT()), "UO:0000010", "second");
            // Written even when the score type is empty. Its presence tells the reader to use
            // these settings instead of searching the item parameters for a known score.
            userParam_(os, 5, score_type_param, id.getScoreType(), "xsd:string");
            userParam_(os, 5, higher_better_param, id.isHigherScoreBetter() ? "true" : "false", "xsd:boolean");
            userParam_(os, 5, threshold_param, String::shortest(id.getSignificanceThreshold()), "xsd:double");
            // The spectrum reference is skipped because the spectrumID attribute above already
            // holds it.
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
      // A deque, because runs_ keeps pointers to its elements: appending to a deque leaves them in
      // place, while a growing vector would move them.
      std::deque<ProteinIdentification> extra_runs_;
      std::vector<Run> runs_;
      // Valid during the assignment of identifications in prepare_; removing empty runs makes its
      // indices outdated.
      std::map<String, size_t> run_by_identifier_;
      // From the sequence text with modifications to the Peptide id.
      std::map<String, String> peptide_ids_;
      std::vector<const AASequence*> peptide_order_;
      // Evidence ids by the key from evidenceKey_. Mutable because the const method that prints
      // the evidences also numbers them.
      mutable std::map<String, String> evidence_ids_;
      bool needs_empty_peptide_ = false;
    };

    // ------------------------------------------------------------------ reading

    struct Param
    {
      // Stays empty for a userParam; a cvParam without one is rejected.
      String accession;
      String name;
      String value;
      String unit_accession;
      String unit_name;
      // The type attribute of a userParam, used to restore numbers. Empty when the element does
      // not state one.
      String type;
      bool is_cv = false;
    };

    // A modification as it stands in the file. Whether location and mass were given is recorded
    // separately, because 0 is a meaningful value for both: location 0 is the N-terminus.
    struct RawModification
    {
      bool has_location = false;
      int location = 0;
      String residues;
      double mass_delta = 0.0;
      bool has_mass = false;
      std::vector<Param> params;
    };

    // A peptide before its sequence is parsed. The element id is kept for error messages, since
    // the position in the file is lost by the time the sequence is built. Substitutions hold the
    // location, counted from 1, and the new residue.
    struct RawPeptide
    {
      String element_id;
      String sequence;
      std::vector<RawModification> modifications;
      std::vector<std::pair<int, char>> substitutions;
    };

    // Positions are already counted from 0 here, and the defaults mark what the file leaves out.
    struct RawEvidence
    {
      String peptide_ref;
      String dbsequence_ref;
      int start = PeptideEvidence::UNKNOWN_POSITION;
      int end = PeptideEvidence::UNKNOWN_POSITION;
      char pre = PeptideEvidence::UNKNOWN_AA;
      char post = PeptideEvidence::UNKNOWN_AA;
    };

    // A hit with unresolved references. The flag for the m/z separates a missing attribute from a
    // value of 0.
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

    // The list reference is the id of the enclosing SpectrumIdentificationList, through which
    // assemble_ finds the run.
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

    // Holds references by id alone; buildRun_ resolves them after parsing, when their targets have
    // been read. has_name distinguishes an empty name from a missing one, which matters for the
    // run's identifier.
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
      // Tested first so that text which looks like a number stays text: "007" declared as a string
      // is not turned into 7.
      if (param.type == "xsd:string") return DataValue(param.value);
      // An empty value that is not declared as a string gives an empty meta value.
      if (param.value.empty()) return DataValue();
      try
      {
        // Values declared as integers keep their type. Those without a declared type are tried as
        // doubles below, so "5" from a cvParam becomes 5.0. Text that cannot be converted ends up
        // as a string, as do booleans.
        if (param.type == "xsd:long" || param.type == "xsd:int" || param.type == "xsd:integer") return DataValue(param.value.toInt64());
        if (!param.value.empty() && param.type != "xsd:boolean") return DataValue(param.value.toDouble());
      }
      catch (const Exception::ConversionError&)
      {
      }
      return DataValue(param.value);
    }

    // Builds the text form used in the search parameters. "Oxidation" with residue M gives
    // "Oxidation (M)", and "Acetyl" with residue '.' and MS:1002057 gives "Acetyl (Protein
    // N-term)". With terminus and residue together the site reads like "N-term Q". The last known
    // rule decides the terminus.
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

    // Collects raw records while the parser runs and builds the final lists at the end of the
    // document. The current_ members say which element is open, and parameters and child elements
    // are attached through them. An element that arrives without its expected owner is passed
    // over.
    class MzIdentMLReader : public XMLHandler
    {
    public:
      MzIdentMLReader(const String& filename, const String& version) : XMLHandler(filename, version) {}

      // Both lists are filled at the end of the document and are empty before that.
      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      // Lets the caller detect a parse that ended without reaching any root element.
      bool saw_root = false;

      // The parser owns the locator, and its position moves on with the parsing.
      void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }

      // Replaces the stored attributes and pushes the tag before dispatching, so the helpers and
      // error messages refer to the element that has just been opened. The parent is read before
      // the push.
      void startElement(const XMLCh*, const XMLCh* localname, const XMLCh*, const xercesc::Attributes& attributes) override
      {
        const String element = sm_.convert(localname);
        // The root counts as level 1, so 64 levels are accepted and the next one fails. Checking
        // before the push keeps the stack within the limit.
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
          // A missing version is accepted, as is anything that begins with "1.1" or "1.2", such as
          // "1.1.0".
          if (!version.empty() && !version.hasPrefix("1.1") && !version.hasPrefix("1.2"))
            fail_("unsupported mzIdentML version '" + version + "'");
          creation_date_ = attribute_("creationDate");
          return;
        }
        start_(element, parent);
      }

      // A SAX parser may deliver one text in several pieces, so they are appended. Text outside of
      // sequences is ignored.
      void characters(const XMLCh* chars, const XMLSize_t length) override
      {
        if (collect_text_) text_ += sm_.convert(chars, length);
      }

      // The tag is popped after end_ has run, so the closing element still counts as open during
      // its own processing. The name is copied because the pop destroys the stored one.
      void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override
      {
        const String element = open_tags_.back();
        end_(element);
        open_tags_.pop_back();
      }

      // Waiting for the end of the document makes the order of the sections irrelevant to
      // resolving references.
      void endDocument() override { assemble_(); }

    private:
      // For errors found during parsing: adds the current position, or 0 when the parser has
      // supplied no locator.
      [[noreturn]] void fail_(const String& message) const
      {
        const auto line = locator_ ? static_cast<unsigned int>(locator_->getLineNumber()) : 0u;
        const auto column = locator_ ? static_cast<unsigned int>(locator_->getColumnNumber()) : 0u;
        fatalError(LOAD, message, line, column);
      }

      // A missing attribute and an empty one look the same here. Callers that must tell them apart
      // ask has_ or use required_.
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

      // Looks through the whole stack of open tags and so finds ancestors at any distance,
      // including the current element.
      bool within_(const char* ancestor) const
      {
        return std::find(open_tags_.begin(), open_tags_.end(), ancestor) != open_tags_.end();
      }

      /// The parameter list that a cvParam or userParam under `parent` belongs to, or nullptr.
      std::vector<Param>* paramTarget_(const String& parent)
      {
        // back() relies on start_ having appended an entry when the parent element opened. The
        // same holds for the items below.
        if (parent == "Modification" && current_peptide_) return &current_peptide_->modifications.back().params;
        if (parent == "SpectrumIdentificationItem" && current_result_) return &current_result_->items.back().params;
        if (parent == "SpectrumIdentificationResult" && current_result_) return &current_result_->params;
        if (parent == "DBSequence" && current_dbsequence_) return &current_dbsequence_->params;
        // Covers all parameters within a protocol, however deep. The list matters less than the
        // non-null result, without which startParam_ would return before applying the parameter to
        // the search parameters.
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
        // Does nothing outside of a protocol, so it can be called for every parameter that is
        // collected.
        applyProtocolParam_(target->back(), parent);
      }

      void start_(const String& element, const String& parent)
      {
        if (element == "cvParam" || element == "userParam") return startParam_(element, parent);
        if (element == "AnalysisSoftware")
        {
          current_software_ = required_("id");
          // The name attribute is provisional; a parameter inside SoftwareName replaces it when
          // the element closes.
          software_[current_software_] = Software{attribute_("name"), attribute_("version")};
          // Parameters of database names end up in the same list, so it has to be emptied before a
          // software name is collected.
          name_params_.clear();
          return;
        }
        if (element == "DBSequence")
        {
          const String id = required_("id");
          dbsequence_order_.push_back(id);
          // The pointer stays valid while further proteins are added, because a std::map does not
          // move its elements. The same applies to the current peptide.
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
        // Without an open peptide there is nothing to attach the modification to, and it is
        // ignored.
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
          // The file counts from 1, memory from 0: start 5 becomes 4. A missing attribute leaves
          // the unknown marker in place.
          if (has_("start")) evidence.start = int_(attribute_("start"), "start") - 1;
          if (has_("end")) evidence.end = int_(attribute_("end"), "end") - 1;
          // The file writes '-' at either end of a protein, so the side decides which terminus
          // marker it becomes.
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
          // operator[] creates the record with default search parameters, and the parameters that
          // follow fill it in.
          protocols_[current_protocol_].software_ref = attribute_("analysisSoftware_ref");
          protocol_params_.clear();
          return;
        }
        if (element == "SearchModification" && !current_protocol_.empty())
        {
          // Remembered until the element closes, because the name and the specificity rules arrive
          // as child parameters. Clearing both keeps those of the previous modification from
          // carrying over.
          search_mod_ = {attribute_("fixedMod") == "true" || attribute_("fixedMod") == "1", attribute_("residues")};
          search_mod_rules_.clear();
          search_mod_name_.clear();
          return;
        }
        if (element == "Enzyme" && !current_protocol_.empty())
        {
          // The field is unsigned, so a negative count is raised to 0 instead of wrapping round to
          // a huge number.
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
          // The result does not name its list itself, so the id of the open list is noted here.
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
            // Zero is kept as given here and judged later, when the identification takes its m/z
            // from the items.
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

      // One character is expected; an empty or longer text counts as unknown.
      static char flankOf_(const String& text, char terminal)
      {
        if (text.size() != 1) return PeptideEvidence::UNKNOWN_AA;
        return text[0] == '-' ? terminal : text[0];
      }

      /// Protocol parameters that set search parameters directly.
      void applyProtocolParam_(const Param& param, const String& parent)
      {
        // Parameters outside of a protocol have no search parameters to act on.
        if (current_protocol_.empty() || !within_("SpectrumIdentificationProtocol")) return;
        auto& sp = protocols_[current_protocol_].parameters;
        if (parent == "AdditionalSearchParams")
        {
          // The parent mass type alone decides, as the search parameters have room for one type.
          // The fragment terms are not consulted.
          if (param.accession == "MS:1001212") sp.mass_type = ProteinIdentification::AVERAGE;
          if (param.accession == "MS:1001211") sp.mass_type = ProteinIdentification::MONOISOTOPIC;
          // Other vocabulary terms at this place are not carried over into the search parameters.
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
        // An empty name marks a modification that the file itself calls unknown;
        // finishSearchModification_ then leaves it out.
        if (parent == "SearchModification") search_mod_name_ = param.accession == unknown_modification ? String() : param.name;
        if (parent == "EnzymeName") sp.digestion_enzyme = ProteinIdentification::getEnzymeByName(param.name);
        const bool tolerance = parent == "FragmentTolerance" || parent == "ParentTolerance";
        // Plus and minus share one field, which keeps the larger value: after a plus of 10, a
        // minus of 5 does not lower it. The unit is taken from the term read last.
        if (tolerance && (param.accession == tolerance_plus || param.accession == tolerance_minus))
        {
          const double value = double_(param.value, "tolerance");
          // Accession or name is enough to identify ppm. Any other unit, or none, is treated as an
          // absolute mass.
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

      // Finishes elements whose content is complete only now, and resets the current_ members so
      // that later elements are not attached to a closed one.
      void end_(const String& element)
      {
        if (element == "Seq" && current_dbsequence_) current_dbsequence_->sequence = String(text_).trim();
        if (element == "PeptideSequence" && current_peptide_) current_peptide_->sequence = String(text_).trim();
        if (element == "Seq" || element == "PeptideSequence") collect_text_ = false;
        if (element == "DBSequence" && current_dbsequence_)
        {
          // The description gets its own field. The parameter stays in the list, which is why
          // buildRun_ has to skip it.
          for (const Param& param : current_dbsequence_->params)
            if (param.accession == protein_description) current_dbsequence_->description = param.value;
          current_dbsequence_ = nullptr;
        }
        if (element == "Peptide") current_peptide_ = nullptr;
        if (element == "AnalysisSoftware")
        {
          Software& software = software_[current_software_];
          // The first parameter wins, and an empty name leaves the attribute value in place.
          if (!name_params_.empty() && !name_params_.front().name.empty()) software.name = name_params_.front().name;
          current_software_.clear();
        }
        // Must happen while current_protocol_ is still set, since the result goes into the
        // parameters of that protocol.
        if (element == "SearchModification" && !current_protocol_.empty()) finishSearchModification_();
        if (element == "SpectrumIdentificationProtocol") current_protocol_.clear();
        if (element == "SpectrumIdentificationResult") current_result_ = nullptr;
        if (element == "SpectrumIdentificationList") current_list_.clear();
      }

      // Turns the collected name, residues and rules into texts in the fixed or variable list.
      // "Phospho" with residues "S T Y" yields three entries: "Phospho (S)", "Phospho (T)" and
      // "Phospho (Y)".
      void finishSearchModification_()
      {
        if (search_mod_name_.empty()) return;
        auto& sp = protocols_[current_protocol_].parameters;
        StringList& list = search_mod_.first ? sp.fixed_modifications : sp.variable_modifications;
        StringList residues;
        search_mod_.second.split(' ', residues);
        // Without a listed residue, '.' leads siteText to leave out the letter and name just the
        // terminus, if there is one.
        if (residues.empty()) residues.push_back(".");
        for (const String& residue : residues)
          if (!residue.empty()) list.push_back(siteText(search_mod_name_, residue[0], search_mod_rules_));
      }

      // ---- assembling the lists once the whole document is read

      [[noreturn]] void failAt_(const String& element_id, const String& message) const
      {
        // The parser is already past the elements at this stage, so the message names the
        // element's id instead of a line.
        fatalError(LOAD, "element '" + element_id + "': " + message);
      }

      // Builds a sequence on first use and keeps it, so a peptide with many hits is parsed once
      // and one that nothing refers to is not parsed at all. The returned reference stays valid as
      // the cache grows.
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
        // Substitutions come before the parsing and the modifications, as both have to see the
        // replaced letters. Location 1 is the first letter; a location outside of the sequence is
        // an error.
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
        // The empty peptide of a "no hit" item is filtered out by isEmptyPeptide_ beforehand, so
        // an empty sequence here belongs to something that claims to be a hit.
        if (sequence.empty()) failAt_(raw.element_id, "empty peptide sequence");
        for (const RawModification& mod : raw.modifications) applyModification_(raw, mod, sequence);
        return sequence;
      }

      /// The modification's name: a UNIMOD accession or name, or empty for "unknown modification".
      static String modificationName(const RawModification& mod)
      {
        // The first parameter that the database knows decides, with the accession tried before the
        // name. An unrecognised name leads to an empty result, and the modification is then
        // identified by mass.
        for (const Param& param : mod.params)
        {
          if (param.accession == unknown_modification) continue;
          if (param.accession.hasPrefix("UNIMOD:") && ModificationsDB::getInstance().has(param.accession)) return param.accession;
          if (!param.name.empty() && ModificationsDB::getInstance().has(param.name)) return param.name;
        }
        return String();
      }

      // Places one modification on the sequence, by name where it is known and otherwise by mass.
      // Expects a sequence that is not empty, which buildSequence_ has checked. Failed lookups in
      // the database are reported with the id of the peptide.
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
          // With residue C in "ACDK" the position found is 1 and the location 2. "ACDC" has been
          // rejected above, because either C could be meant.
          location = static_cast<int>(at) + 1;
        }
        // Both ends are valid: 0 for the N-terminus and size + 1 for the C-terminus.
        if (location < 0 || location > size + 1) failAt_(raw.element_id, "modification location " + String(location) + " outside the peptide");
        const String name = modificationName(mod);
        // A recognised name or a mass difference is needed; with neither there is nothing to look
        // up.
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
            // A terminal modification can be specific to the residue at that end. Such a match is
            // set on the residue itself; otherwise a general terminal modification is used. Known
            // by mass alone, it goes straight to the terminal lookup.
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
          // The database is told whether the residue is the first or last one, because some files
          // give a terminal modification the location of the end residue. It can then answer with
          // a terminus instead of the residue.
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

      // Name and parameter differ in one case: an empty score type, whose score is stored under
      // "score".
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
          // Restores what writeItem_ did: the name stays empty while the score is looked up as
          // "score". Higher-better is assumed unless a parameter found below says "false".
          ScoreType type{param.value, param.value.empty() ? String("score") : param.value, true};
          for (const Param& other : result.params)
            if (!other.is_cv && other.name == higher_better_param) type.higher_better = other.value != "false";
          return type;
        }
        if (!result.items.empty())
        {
          // Needed just for results without our own score type, so the vocabulary is not consulted
          // for the others.
          const ControlledVocabulary& cv = psiMS();
          for (const Param& param : result.items.front().params)
          {
            // A term without a value cannot serve as a score. The order of the parameters decides
            // between several candidates, and the direction is guessed from the name.
            if (param.is_cv && cv.exists(param.accession) && cv.isChildOf(param.accession, psm_statistic) && !param.value.empty())
              return {param.name, param.name, !lowerIsBetter(param.name)};
          }
        }
        // No score found: the type is empty, the hits keep the score 0 and all their parameters
        // become meta values.
        return {};
      }

      // An unknown peptide reference gives false on purpose of the check: buildHit_ then reports
      // it, instead of the item passing for a spectrum without hits.
      bool isEmptyPeptide_(const RawItem& item) const
      {
        auto raw = raw_peptides_.find(item.peptide_ref);
        return raw != raw_peptides_.end() && raw->second.sequence.empty();
      }

      // Turns one result into an identification. The score type has to be settled before the items
      // are visited, since buildHit_ needs the name of the parameter that holds the score.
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
            // Retention times are kept in seconds, so 2.5 minutes become 150. Any other unit, or
            // none, is taken as seconds.
            if (param.unit_accession == "UO:0000031" || param.unit_name == "minute") rt *= 60.0;
            id.setRT(rt);
            continue;
          }
          // Already evaluated by scoreTypeOf_, and not to be repeated as meta values.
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
          // The identification has one m/z while the file repeats it at each item, so the first
          // value other than 0 is used. This comes before the test for the empty peptide, which
          // lets a spectrum without hits keep its m/z.
          if (item.has_experimental_mz && item.experimental_mz != 0.0 && !id.hasMZ()) id.setMZ(item.experimental_mz);
          if (!isEmptyPeptide_(item)) id.insertHit(buildHit_(item, score_type.param));
        }
        return id;
      }

      // Builds one hit and resolves its references. Dangling references to a peptide or an
      // evidence are errors that name the item.
      PeptideHit buildHit_(const RawItem& item, const String& score_type)
      {
        String peptide_ref = item.peptide_ref;
        // If the item names no peptide, its first evidence supplies the reference.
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
          // The first match becomes the score; a second parameter of the same name falls through
          // and is kept as a meta value.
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
          // This is the placeholder protein of a hit without proteins, or a protein that is not
          // declared. The evidence is left out, so the hit comes back without one.
          if (dbsequence == dbsequences_.end() || dbsequence->second.accession.empty()) continue;
          hit.addPeptideEvidence(PeptideEvidence(dbsequence->second.accession, evidence->second.start, evidence->second.end,
                                                 evidence->second.pre, evidence->second.post));
        }
        return hit;
      }

      // Combines the records to which a search refers. References to a protocol, software, file or
      // database that cannot be found are passed over and leave the defaults, unlike those of a
      // hit.
      ProteinIdentification buildRun_(const RawRun& raw) const
      {
        ProteinIdentification run;
        // An empty name that is present is kept, so a run stored with an empty identifier gets it
        // back. The element id is used when the attribute is missing.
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
            // A bad date does not prevent loading; the run keeps its unset date.
            warning(LOAD, "'" + date_text + "' is not a date; the search run '" + run.getIdentifier() + "' has none");
          }
        }
        auto protocol = protocols_.find(raw.protocol_ref);
        if (protocol != protocols_.end())
        {
          // Replaces the parameters as a whole, so the database location and version below have to
          // be set after it.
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
          // The search parameters have room for one database, so the first one is used. The set
          // above still holds them all for assigning the proteins.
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
          // Proteins belong to a run through their database. Runs that share a database therefore
          // each receive all of its proteins, and a protein that names no database of the run is
          // left out. Placeholders are recognised by their empty accession.
          if (sequence.accession.empty() || databases.count(sequence.database_ref) == 0) continue;
          ProteinHit hit(0.0, 0, sequence.accession, sequence.sequence);
          hit.setDescription(sequence.description);
          for (const Param& param : sequence.params)
            if (param.accession != protein_description) hit.setMetaValue(param.name, metaValueOf(param));
          run.insertHit(hit);
        }
        return run;
      }

      // Runs are built first, because the identifications take over their identifiers through the
      // list they were found in.
      void assemble_()
      {
        std::map<String, String> identifier_of_list;
        for (const RawRun& raw : raw_runs_)
        {
          proteins.push_back(buildRun_(raw));
          // If several searches name the same list, the first one keeps it.
          identifier_of_list.emplace(raw.list_ref, proteins.back().getIdentifier());
        }
        for (const RawResult& result : results_)
        {
          peptides.push_back(buildIdentification_(result));
          auto identifier = identifier_of_list.find(result.list_ref);
          // A list to which no search refers still groups its results: its own id becomes their
          // identifier.
          peptides.back().setIdentifier(identifier != identifier_of_list.end() ? identifier->second : result.list_ref);
        }
      }

      static constexpr size_t max_depth_ = 64;
      const xercesc::Locator* locator_ = nullptr;
      // Attributes of the element opened last; overwritten by each new start tag.
      std::map<String, String> attributes_;
      String text_;
      bool collect_text_ = false;
      // Date of runs that have no activityDate of their own.
      String creation_date_;

      std::map<String, Software> software_;
      String current_software_;
      std::vector<Param> name_params_;
      std::map<String, RawDBSequence> dbsequences_;
      // Keeps the proteins in document order, which the map above loses by sorting its keys.
      std::vector<String> dbsequence_order_;
      RawDBSequence* current_dbsequence_ = nullptr;
      std::map<String, RawPeptide> raw_peptides_;
      RawPeptide* current_peptide_ = nullptr;
      // Sequences already built, by the id of their Peptide element.
      std::map<String, AASequence> sequences_;
      std::map<String, RawEvidence> evidences_;
      std::vector<RawRun> raw_runs_;
      std::map<String, RawProtocol> protocols_;
      String current_protocol_;
      std::vector<Param> protocol_params_;
      // Whether the open search modification is fixed, and its residues separated by spaces.
      std::pair<bool, String> search_mod_;
      StringList search_mod_rules_;
      String search_mod_name_;
      std::map<String, Database> databases_;
      std::map<String, String> spectra_data_;
      String current_list_;
      // A deque, so results already stored stay where they are as more are appended.
      std::deque<RawResult> results_;
      RawResult* current_result_ = nullptr;
    };
  }

  void MzIdentMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                           std::vector<PeptideIdentification>& peptides) const
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    // Collects into its own lists, so the caller's vectors remain as they were if anything below
    // throws.
    MzIdentMLReader reader(filename, getVersion());
    Internal::SAX2Reader(true).parseFile(filename, reader, "mzIdentML file");
    if (!reader.saw_root)
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename, "not an mzIdentML file");
    // Replaces the previous contents of both vectors; nothing is appended to them.
    proteins = std::move(reader.proteins);
    peptides = std::move(reader.peptides);
  }

  void MzIdentMLFile::store(const String& filename, const std::vector<ProteinIdentification>& proteins,
                            const std::vector<PeptideIdentification>& peptides) const
  {
    // The writer refers to the arguments and lives on the stack, so it is usable for the duration
    // of this call.
    MzIdentMLWriter writer(filename, getVersion(), proteins, peptides);
    save_(filename, &writer);
  }
}
