/*
 * Turns protein and peptide identifications into one mzIdentML document. A first pass groups the
 * identifications into runs and hands out the ids of sequences and peptides; a second pass writes
 * the elements and refers to those ids. The index of a run ties its parts together: software AS_0,
 * protocol SIP_0, list SIL_0 and database SDB_0 belong to run 0. Evidence ids arise while the
 * sequence collection is written and are looked up by the items later, so that section has to come
 * before the data collection. Missing hits, proteins or identifications are covered by placeholder
 * elements, so that references keep a target.
 */
#include "IdentificationChecks.h"
#include "MzIdentMLIO.h"
#include "MzIdentMLParams.h"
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
    /// The native ID formats of the vocabulary that spectrum references can be told by: the
    /// keys of their "key=value" fields, in order.
    struct NativeIDFormat
    {
      const char* accession;
      const char* name;
      // The order counts, because the list is compared as a whole with the keys of a reference:
      // "scan=5 process=0 function=1" does not match the Waters entry. The views refer to string
      // literals and therefore stay valid.
      std::vector<std::string_view> keys;
    };

    const std::vector<NativeIDFormat>& nativeIDFormats()
    {
      // nativeIDFormatOf takes its fallback from this table by index 2, so an entry inserted
      // before the spectrum identifier format would change the fallback. It also compares
      // addresses of entries, which works because the static table is built once and not changed.
      static const std::vector<NativeIDFormat> formats{
          {"MS:1000774", "multiple peak list nativeID format", {"index"}},
          {"MS:1000776", "scan number only nativeID format", {"scan"}},
          {"MS:1000777", "spectrum identifier nativeID format", {"spectrum"}},
          {"MS:1000768", "Thermo nativeID format", {"controllerType", "controllerNumber", "scan"}},
          {"MS:1000769", "Waters nativeID format", {"function", "process", "scan"}},
          {"MS:1000770", "WIFF nativeID format", {"sample", "period", "cycle", "experiment"}}};
      return formats;
    }

    /// The keys of a native ID of "key=value" fields separated by blanks; empty for another form.
    std::vector<std::string_view> nativeIDKeys(std::string_view id)
    {
      std::vector<std::string_view> keys;
      while (!id.empty())
      {
        const size_t blank = id.find(' ');
        const std::string_view field = id.substr(0, blank);
        const size_t equals = field.find('=');
        // A field without '=', or with nothing before or after it, voids the whole result: "scan="
        // and "scan=5 foo" both give no keys, while "function=1 process=0 scan=5" gives three. The
        // views point into the text behind id, which has to outlive them.
        if (equals == 0 || equals == std::string_view::npos || equals + 1 == field.size()) return {};
        keys.push_back(field.substr(0, equals));
        id = blank == std::string_view::npos ? std::string_view() : id.substr(blank + 1);
      }
      return keys;
    }

    /// The format that every reference of a run has; the generic spectrum identifier format
    /// when they have none or several.
    const NativeIDFormat& nativeIDFormatOf(const std::vector<const PeptideIdentification*>& ids)
    {
      const auto& formats = nativeIDFormats();
      const NativeIDFormat* found = nullptr;
      for (const PeptideIdentification* id : ids)
      {
        // The keys taken below are views into this local string. It lives to the end of the loop
        // pass, which covers the comparison with the table.
        const String reference = id->getMetaValue(MetaValueKeys::spectrum_reference).toString();
        if (reference.empty()) continue;
        const auto keys = nativeIDKeys(reference);
        const auto format = std::find_if(formats.begin(), formats.end(), [&](const NativeIDFormat& f) { return f.keys == keys; });
        // A reference that matches no entry, or another entry than an earlier reference did,
        // settles the answer at once: "index=3" followed by "scan=7" gives the spectrum identifier
        // format. Identifications without a reference were skipped and have no say.
        if (format == formats.end() || (found != nullptr && found != &*format)) return formats[2];
        found = &*format;
      }
      return found != nullptr ? *found : formats[2];
    }

    /// Whether a hit passes a threshold; 0 means no threshold, which every hit passes.
    bool passes(double score, double threshold, bool higher_better)
    {
      if (threshold == 0.0) return true;
      // Equality passes in both directions. With lower values better and a threshold of 0.05, a
      // score of 0.05 passes and 0.06 does not.
      return higher_better ? score >= threshold : score <= threshold;
    }

    /// The substitutions of a hit that fit its sequence (the replacement at its place).
    std::vector<Substitution> substitutionsOf(const PeptideHit& hit)
    {
      std::vector<Substitution> substitutions;
      if (!hit.metaValueExists(MetaValueKeys::substitutions)) return substitutions;
      const AASequence& sequence = hit.getSequence();
      for (const String& text : hit.getMetaValue(MetaValueKeys::substitutions).toStringList())
      {
        Substitution substitution;
        // For "D4N" the peptide needs at least four residues and an N as the fourth.
        // readSubstitution has ruled out locations below 1, so the subtraction cannot wrap, and
        // the length test has to stand before the indexing.
        if (readSubstitution(text, substitution) && static_cast<size_t>(substitution.location) <= sequence.size() &&
            sequence[static_cast<size_t>(substitution.location) - 1].getOneLetterCode() == substitution.replacement)
          substitutions.push_back(substitution);
        else
          Log_warn << "the substitution '" << text << "' does not fit the peptide '" << sequence.toString()
                   << "' and is not written to mzIdentML\n";
      }
      return substitutions;
    }

    /// The peptide of a hit: its sequence and what stood in the protein in place of residues.
    struct PeptideForm
    {
      // Not owned: it points into a hit of the caller's identifications and is valid as long as
      // that hit is. It must be set before key() is called, which dereferences it.
      const AASequence* sequence = nullptr;
      std::vector<Substitution> substitutions;

      String key() const
      {
        // PEPNIDE with the substitution D4N has the key "PEPNIDE|D4N" and is thus another peptide
        // than plain PEPNIDE, as the two need different Peptide elements. The order of the
        // substitutions is part of the key.
        String text = sequence->toString();
        for (const Substitution& s : substitutions) text += "|" + substitutionText(s);
        return text;
      }
    };

    class MzIdentMLWriter : public XMLHandler
    {
    public:
      MzIdentMLWriter(const String& filename, const String& version, const std::vector<ProteinIdentification>& proteins,
                      const std::vector<PeptideIdentification>& peptides)
          : XMLHandler(filename, version), proteins_(proteins), peptides_(peptides) {}

      void writeDocument(std::ostream& os) override
      {
        // Fills the tables that the writing methods below read. It runs before the stream is
        // touched, so an exception thrown in it leaves no half-written document behind.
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
        // The order from here on follows the schema, and one step depends on another:
        // writeSequenceCollection_ assigns the evidence ids that writeDataCollection_ looks up.
        // With the two swapped, the lookup in evidence_ids_ would throw at the first hit.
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
        // Not owned: points either into the caller's list or into extra_runs_.
        const ProteinIdentification* run = nullptr;
        /// A run made for identifications whose identifier names no run of the list.
        bool unknown = false;
        std::vector<const PeptideIdentification*> ids;
        std::vector<String> accessions; // DBSequence k of this run has id "DBSeq_<run>_<k>"
        // Maps an accession to its position in accessions. The two grow together in
        // accessionIndex_, and the position is the k of the element's id.
        std::map<String, size_t> accession_index;
        /// A sequence without accession, for hits without evidences and the empty item.
        bool needs_placeholder = false;
        /// An item of the empty peptide, for identifications without hits or a run without any.
        bool needs_empty_item = false;
      };

      static String runTag(size_t run) { return String(run); }
      static String emptyEvidence_(size_t run) { return "PE_" + runTag(run) + "_none"; }

      size_t accessionIndex_(Run& run, const String& accession)
      {
        // The size is read before the insertion, so a new accession gets the next free position:
        // the third distinct one gets 2. For a known accession emplace changes nothing and the
        // stored position is returned.
        auto [it, inserted] = run.accession_index.emplace(accession, run.accessions.size());
        if (inserted) run.accessions.push_back(accession);
        return it->second;
      }

      String dbSequenceId_(size_t run, const String& accession) const
      {
        // An empty accession stands for the placeholder sequence of the run. Another one must have
        // been registered by prepareRun_, or at() throws std::out_of_range.
        if (accession.empty()) return "DBSeq_" + runTag(run) + "_none";
        return "DBSeq_" + runTag(run) + "_" + String(runs_[run].accession_index.at(accession));
      }

      /// Whether an evidence of the hit names a decoy protein: by the hit's "target_decoy"
      /// where it is "target" or "decoy", else by the protein's accession.
      static bool isDecoyEvidence_(const PeptideHit& hit, const PeptideEvidence& evidence)
      {
        const String flag = hit.getMetaValue(MetaValueKeys::target_decoy, DataValue("")).toString();
        // Other text, "target+decoy" for example, falls through to the prefix test, whose answer
        // can differ between the evidences of one hit.
        if (flag == "decoy" || flag == "target") return flag == "decoy";
        return evidence.getProteinAccession().hasPrefix(PeptideEvidence::DECOY_PREFIX);
      }

      String evidenceKey_(size_t run, const String& peptide, const PeptideEvidence& evidence, bool decoy) const
      {
        // An example is "PEP_3|DBSeq_0_2|9|15|KA|t". The sequence id holds the run index, which
        // keeps the evidences of different runs apart, while hits of one run that agree in all
        // these parts share one evidence. writeEvidences_ and writeItem_ both build the key here
        // and must pass the same values, or the item finds no id.
        return peptide + "|" + dbSequenceId_(run, evidence.getProteinAccession()) + "|" + String(evidence.getStart()) + "|" +
               String(evidence.getEnd()) + "|" + evidence.getAABefore() + evidence.getAAAfter() + (decoy ? "|d" : "|t");
      }

      // Sorts the identifications into runs before the runs are examined one by one. The tables
      // start empty and are filled by appending, so one writer object serves one document.
      void prepare_()
      {
        for (const ProteinIdentification& run : proteins_)
        {
          runs_.push_back(Run{&run, false, {}, {}, {}, false, false});
          // emplace keeps the first entry. When two runs have the same identifier, both are
          // written, but the identifications go to the first of them.
          run_by_identifier_.emplace(run.getIdentifier(), runs_.size() - 1);
        }
        for (const PeptideIdentification& id : peptides_)
        {
          auto found = run_by_identifier_.find(id.getIdentifier());
          if (found == run_by_identifier_.end())
          {
            // The new Run keeps a pointer to this element. A deque leaves references to its
            // elements valid when it grows at the end; a vector could move them and leave the
            // pointers of earlier runs dangling.
            extra_runs_.emplace_back();
            extra_runs_.back().setIdentifier(id.getIdentifier());
            runs_.push_back(Run{&extra_runs_.back(), true, {}, {}, {}, false, false});
            // Registering the made-up run lets later identifications with the same identifier join
            // it instead of opening another. The map holds an index, not a pointer, because runs_
            // may reallocate while it grows.
            found = run_by_identifier_.emplace(id.getIdentifier(), runs_.size() - 1).first;
          }
          runs_[found->second].ids.push_back(&id);
        }
        // a document holds at least one search
        if (runs_.empty())
        {
          extra_runs_.emplace_back();
          runs_.push_back(Run{&extra_runs_.back(), true, {}, {}, {}, false, false});
        }
        // This waits until the runs and their lists are complete: prepareRun_ keeps a reference
        // into runs_ and takes an empty list to mean a run without identifications.
        for (size_t r = 0; r < runs_.size(); ++r) prepareRun_(r);
      }

      void prepareRun_(size_t r)
      {
        Run& run = runs_[r];
        // Protein hits are registered before the evidences, so their sequences get the low numbers
        // in the order of the run, and accessions named by evidences alone follow.
        for (const ProteinHit& hit : run.run->getHits())
          if (!hit.getAccession().empty()) accessionIndex_(run, hit.getAccession());
        // The three flags go together: the empty item refers to an evidence, and that evidence to
        // both the empty peptide and the sequence without accession. Setting one alone would leave
        // a reference without a target.
        if (run.ids.empty()) run.needs_placeholder = run.needs_empty_item = needs_empty_peptide_ = true;
        for (const PeptideIdentification* id : run.ids)
        {
          if (id->getHits().empty()) run.needs_placeholder = run.needs_empty_item = needs_empty_peptide_ = true;
          for (const PeptideHit& hit : id->getHits())
          {
            requireStorableCharge(file_, *id, hit);
            PeptideForm form{&hit.getSequence(), substitutionsOf(hit)};
            // The number comes from the size before the insertion, giving PEP_0, PEP_1 and so on.
            // For a known key nothing is inserted, so the form is stored and the warning below
            // given only at its first appearance. The table spans the runs: the same peptide in
            // two runs is one element.
            if (peptide_ids_.emplace(form.key(), "PEP_" + String(peptide_ids_.size())).second)
            {
              peptide_order_.push_back(form);
              if (!hit.getSequence().hasMass() && !hit.metaValueExists(MetaValueKeys::calculated_mz))
                warning(STORE, "the peptide '" + hit.getSequence().toString() +
                                   "' holds a residue without a mass (X); its calculated m/z is left out");
            }
            bool has_evidence = false;
            for (const PeptideEvidence& evidence : hit.getPeptideEvidences())
            {
              // evidencesOf_ applies the same test. If the two differed, a hit could end up
              // referring to a placeholder sequence that was not flagged for writing.
              if (evidence.getProteinAccession().empty()) continue;
              accessionIndex_(run, evidence.getProteinAccession());
              has_evidence = true;
            }
            if (!has_evidence) run.needs_placeholder = true;
          }
        }
      }

      String peptideId_(const PeptideHit& hit) const
      {
        // The key is built anew from the hit and has to come out as it did in prepareRun_. A hit
        // that was not prepared makes at() throw.
        return peptide_ids_.at(PeptideForm{&hit.getSequence(), substitutionsOf(hit)}.key());
      }

      static void cv_(XMLWriter& xml, const char* id, const char* full_name, const char* uri)
      {
        xml.start("cv").attribute("id", id).attribute("fullName", full_name).attribute("uri", uri).empty();
      }

      /// A parameter named by `name`: a cvParam when the vocabulary has the term, else a userParam.
      static void namedParam_(XMLWriter& xml, const String& name, const String& value, const char* type)
      {
        const String accession = termAccession(name);
        if (accession.empty())
          userParam(xml, name, value, type);
        else
          cvParam(xml, accession, name, value);
      }

      void writeSoftware_(XMLWriter& xml) const
      {
        xml.start("AnalysisSoftwareList").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          const String& engine = run.getSearchEngine();
          // One entry per run, even when two runs used the same engine, because the protocol of
          // run r refers to AS_r.
          xml.start("AnalysisSoftware").attribute("id", "AS_" + String(r));
          if (!engine.empty()) xml.attribute("name", engine);
          xml.attribute("version", run.getSearchEngineVersion()).open();
          xml.start("SoftwareName").open();
          const String accession = termAccession(engine);
          if (accession.empty())
            xml.start("userParam").attribute("name", engine).empty();
          else
            cvParam(xml, accession, engine);
          xml.end();
          xml.end();
        }
        xml.end();
      }

      // Locations follow the format: 0 is the N-terminus, 1 to n are the residues and n + 1 is the
      // C-terminus, so a C-terminal modification of a peptide of 7 residues stands at 8. Callers
      // pass residue 0 for a terminal modification, which leaves out the residues attribute.
      static void writeModification_(XMLWriter& xml, size_t location, const ResidueModification& mod, char residue)
      {
        xml.start("Modification").attribute("location", location);
        if (residue != 0) xml.attribute("residues", String(residue));
        xml.attribute("monoisotopicMassDelta", mod.getDiffMonoMass()).open();
        // Without a UniMod accession the term does not say which modification it is; the mass
        // delta written above is then what describes it.
        if (mod.getUniModAccession().empty())
          cvParam(xml, unknown_modification, "unknown modification");
        else
          cvParam(xml, mod.getUniModAccession(), mod.getId());
        xml.end();
      }

      void writeDBSequences_(XMLWriter& xml, size_t r) const
      {
        const Run& run = runs_[r];
        std::map<String, const ProteinHit*> hits;
        // emplace keeps the first of several hits with the same accession. Hits without an
        // accession may enter the map but are not looked up, since run.accessions holds no empty
        // entry.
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
            xml.empty(); // named by evidences only: no protein hit of the run
            continue;
          }
          xml.open();
          writeProteinHit_(xml, *hit->second);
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

      static void writeProteinHit_(XMLWriter& xml, const ProteinHit& hit)
      {
        // The sequence comes before the parameters because the schema orders the children of a
        // DBSequence that way.
        if (!hit.getSequence().empty()) xml.start("Seq").content(hit.getSequence());
        if (!hit.getDescription().empty()) cvParam(xml, protein_description, "protein description", hit.getDescription());
        // The marker for an unknown coverage must not reach the file, where it would read as a
        // real value.
        if (hit.getCoverage() != ProteinHit::COVERAGE_UNKNOWN)
          cvParam(xml, sequence_coverage, "sequence coverage", hit.getCoverage());
        // Score and rank are written without a condition, zeros included. A sequence named by
        // evidences alone has neither, which tells the two kinds apart.
        userParam(xml, protein_score_param, hit.getScore(), "xsd:double");
        userParam(xml, protein_rank_param, hit.getRank(), "xsd:long");
        writeMetaValues(xml, hit);
      }

      void writePeptide_(XMLWriter& xml, const PeptideForm& form) const
      {
        const AASequence& sequence = *form.sequence;
        String letters = sequence.toUnmodifiedString();
        // The format wants the protein's residues in the sequence and the replacements listed
        // apart from it: PEPNIDE with D4N becomes the text PEPDIDE and a SubstitutionModification
        // from D to N at location 4. The index is in range because substitutionsOf checked the
        // location against the length of the sequence.
        for (const Substitution& s : form.substitutions) letters[static_cast<size_t>(s.location) - 1] = s.original;
        xml.start("Peptide").attribute("id", peptide_ids_.at(form.key())).open();
        xml.start("PeptideSequence").content(letters);
        if (sequence.hasNTerminalModification()) writeModification_(xml, 0, *sequence.getNTerminalModification(), 0);
        for (size_t i = 0; i < sequence.size(); ++i)
        {
          const Residue& residue = sequence[i];
          if (residue.isModified()) writeModification_(xml, i + 1, *residue.getModification(), residue.getOneLetterCode());
        }
        if (sequence.hasCTerminalModification())
          writeModification_(xml, sequence.size() + 1, *sequence.getCTerminalModification(), 0);
        for (const Substitution& s : form.substitutions)
        {
          xml.start("SubstitutionModification")
              .attribute("originalResidue", String(s.original))
              .attribute("replacementResidue", String(s.replacement))
              .attribute("location", s.location)
              .empty();
        }
        xml.end();
      }

      void writeSequenceCollection_(XMLWriter& xml) const
      {
        xml.start("SequenceCollection").open();
        // The schema asks for the sequences first, then the peptides, then the evidences. That is
        // why the runs are walked twice instead of being written one after the other.
        for (size_t r = 0; r < runs_.size(); ++r) writeDBSequences_(xml, r);
        // an identification without hits has one item of an empty peptide
        if (needs_empty_peptide_)
        {
          // One such peptide serves the whole document, however many empty items refer to it. Its
          // id cannot clash with the numbered ones such as PEP_0.
          xml.start("Peptide").attribute("id", empty_peptide).open();
          xml.start("PeptideSequence").content("");
          xml.end();
        }
        for (const PeptideForm& form : peptide_order_) writePeptide_(xml, form);
        for (size_t r = 0; r < runs_.size(); ++r) writeEvidences_(xml, r);
        xml.end();
      }

      void writeEvidences_(XMLWriter& xml, size_t r) const
      {
        // This evidence bypasses evidence_ids_: its id follows from the run index alone, so
        // writeEmptyItem_ can form the same id without a lookup.
        if (runs_[r].needs_empty_item)
          writeEvidence_(xml, emptyEvidence_(r), empty_peptide, dbSequenceId_(r, ""), PeptideEvidence(""), false);
        for (const PeptideIdentification* id : runs_[r].ids)
        {
          for (const PeptideHit& hit : id->getHits())
          {
            const String peptide = peptideId_(hit);
            for (const PeptideEvidence& evidence : evidencesOf_(hit))
            {
              const bool decoy = isDecoyEvidence_(hit, evidence);
              const String key = evidenceKey_(r, peptide, evidence, decoy);
              // The same peptide found in two spectra of a run usually leads to the same key. The
              // second hit must reuse the element, since writing it again would repeat its content
              // under another id.
              if (evidence_ids_.count(key) != 0) continue;
              // The number is taken before the insertion and runs on across the runs, so PE_12
              // occurs once in the document. The reference stays valid because a std::map does not
              // move its elements.
              const String& evidence_id = evidence_ids_.emplace(key, "PE_" + String(evidence_ids_.size())).first->second;
              writeEvidence_(xml, evidence_id, peptide, dbSequenceId_(r, evidence.getProteinAccession()), evidence, decoy);
            }
          }
        }
      }

      /// The evidences to write for a hit: its own, or one of no protein.
      static std::vector<PeptideEvidence> evidencesOf_(const PeptideHit& hit)
      {
        // writeEvidences_ and writeItem_ both go through this list, which keeps their keys in
        // agreement. Of two evidences, one of them without an accession, one remains; if none
        // remains, the hit gets a single evidence on the placeholder sequence.
        std::vector<PeptideEvidence> evidences;
        for (const PeptideEvidence& evidence : hit.getPeptideEvidences())
          if (!evidence.getProteinAccession().empty()) evidences.push_back(evidence);
        if (evidences.empty()) evidences.emplace_back("");
        return evidences;
      }

      static char flank(char aa)
      {
        if (aa == PeptideEvidence::N_TERMINAL_AA || aa == PeptideEvidence::C_TERMINAL_AA) return '-';
        // Capital letters and '?' pass unchanged. For another character the result is 0, on which
        // writeEvidence_ leaves the attribute out.
        return (aa >= 'A' && aa <= 'Z') || aa == '?' ? aa : 0;
      }

      static void writeEvidence_(XMLWriter& xml, const String& id, const String& peptide, const String& dbsequence,
                                 const PeptideEvidence& evidence, bool decoy)
      {
        xml.start("PeptideEvidence").attribute("id", id).attribute("peptide_ref", peptide).attribute("dBSequence_ref",
                                                                                                   dbsequence);
        // Positions count from 0 in memory and from 1 in the file: 9 and 15 are written as 10 and
        // 16. The unknown marker has to be tested first, or marker plus one would be written as a
        // position.
        if (evidence.getStart() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("start", evidence.getStart() + 1);
        if (evidence.getEnd() != PeptideEvidence::UNKNOWN_POSITION) xml.attribute("end", evidence.getEnd() + 1);
        // The unknown marker is caught before flank sees it, so it is left out even if its
        // character is one that flank would pass on.
        const char pre = evidence.getAABefore() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAABefore());
        const char post = evidence.getAAAfter() == PeptideEvidence::UNKNOWN_AA ? 0 : flank(evidence.getAAAfter());
        if (pre != 0) xml.attribute("pre", String(pre));
        if (post != 0) xml.attribute("post", String(post));
        xml.attribute("isDecoy", decoy).empty();
      }

      void writeAnalysisCollection_(XMLWriter& xml) const
      {
        xml.start("AnalysisCollection").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          // These references are put together from r just as the methods that write the targets do
          // it. A prefix changed here has to change there as well.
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

      // At least one, because writeResult_ refers to SD_<r>_0 even when the run names no file.
      // writeInputs_ then writes that element with an empty location.
      size_t spectraFileCount_(size_t run) const { return std::max<size_t>(1, runs_[run].run->getSpectraFiles().size()); }

      static void writeTolerance_(XMLWriter& xml, const char* element, double value, bool ppm)
      {
        xml.start(element).open();
        const String unit = ppm ? "UO:0000169" : "UO:0000221";
        // One value serves both directions: a tolerance of 10 ppm is written as plus 10 and minus
        // 10, the second as a magnitude without a sign. The unit is either ppm or dalton.
        cvParam(xml, tolerance_plus, "search tolerance plus value", value, unit);
        cvParam(xml, tolerance_minus, "search tolerance minus value", value, unit);
        xml.end();
      }

      static void writeSearchModifications_(XMLWriter& xml, const ProteinIdentification::SearchParameters& sp)
      {
        // The modifications are collected before anything is written, because only then is it
        // known whether the enclosing element has any content. Fixed ones come first. One text may
        // resolve to several modifications, and each of them gets a SearchModification of its own.
        std::vector<std::pair<const ResidueModification*, bool>> mods;
        for (const auto& [list, fixed] : {std::pair{&sp.fixed_modifications, true}, std::pair{&sp.variable_modifications, false}})
        {
          for (const String& text : *list)
          {
            // The handler sits inside the loop, so a text that cannot be parsed costs only itself
            // and the next one is still tried.
            try
            {
              for (const ResidueModification* mod : ModificationsDB::getInstance().fromSearchParameter(text)) mods.emplace_back(mod, fixed);
            }
            catch (const Exception::ParseError&)
            {
              Log_warn << "the search modification '" << text
                       << "' is unknown: mzIdentML names it only among the search parameters\n";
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
            // at() throws for a specificity that is not in this table, so a further value of the
            // enumeration needs an entry here. ANYWHERE has none because it is a case without
            // rules and is tested above.
            static const std::map<int, std::pair<const char*, const char*>> rules{
                {ResidueModification::N_TERM, {"MS:1001189", "modification specificity peptide N-term"}},
                {ResidueModification::C_TERM, {"MS:1001190", "modification specificity peptide C-term"}},
                {ResidueModification::PROTEIN_N_TERM, {"MS:1002057", "modification specificity protein N-term"}},
                {ResidueModification::PROTEIN_C_TERM, {"MS:1002058", "modification specificity protein C-term"}}};
            xml.start("SpecificityRules").open();
            cvParam(xml, rules.at(term).first, rules.at(term).second);
            xml.end();
          }
          if (mod->getUniModAccession().empty())
            cvParam(xml, unknown_modification, "unknown modification");
          else
            cvParam(xml, mod->getUniModAccession(), mod->getId());
          xml.end();
        }
        xml.end();
      }

      static void writeAdditionalSearchParams_(XMLWriter& xml, const ProteinIdentification::SearchParameters& sp)
      {
        xml.start("AdditionalSearchParams").open();
        // One setting covers precursor and fragment masses, so the terms are written in pairs. A
        // mass type other than AVERAGE is written as monoisotopic.
        if (sp.mass_type == ProteinIdentification::AVERAGE)
        {
          cvParam(xml, "MS:1001212", "parent mass type average");
          cvParam(xml, "MS:1001255", "fragment mass type average");
        }
        else
        {
          cvParam(xml, "MS:1001211", "parent mass type mono");
          cvParam(xml, "MS:1001256", "fragment mass type mono");
        }
        if (!sp.charges.empty()) userParam(xml, "charges", sp.charges, "xsd:string");
        if (!sp.taxonomy.empty()) userParam(xml, "taxonomy", sp.taxonomy, "xsd:string");
        // Each text is a parameter of its own, which avoids a separator that might occur in the
        // text. Texts that writeSearchModifications_ could not resolve are kept in the file this
        // way.
        for (const String& mod : sp.fixed_modifications) userParam(xml, fixed_modification_param, mod, "xsd:string");
        for (const String& mod : sp.variable_modifications) userParam(xml, variable_modification_param, mod, "xsd:string");
        writeMetaValues(xml, sp);
        xml.end();
      }

      static void writeEnzyme_(XMLWriter& xml, const ProteinIdentification::SearchParameters& sp, size_t r)
      {
        const bool known = sp.digestion_enzyme != ProteinIdentification::UNKNOWN_ENZYME;
        // With no enzyme and no missed cleavages there is nothing to tell. An unknown enzyme with
        // 2 missed cleavages still gets an Enzyme element, without a name, so that the number is
        // not lost.
        if (!known && sp.missed_cleavages == 0) return;
        xml.start("Enzymes").open();
        xml.start("Enzyme").attribute("id", "ENZ_" + String(r)).attribute("missedCleavages", sp.missed_cleavages);
        if (!known)
        {
          xml.empty();
        }
        else
        {
          xml.open();
          xml.start("EnzymeName").open();
          namedParam_(xml, ProteinIdentification::getEnzymeName(sp.digestion_enzyme), "", "xsd:string");
          xml.end();
          xml.end();
        }
        xml.end();
      }

      void writeProtocols_(XMLWriter& xml) const
      {
        xml.start("AnalysisProtocolCollection").open();
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const ProteinIdentification& run = *runs_[r].run;
          const auto& sp = run.getSearchParameters();
          xml.start("SpectrumIdentificationProtocol")
              .attribute("id", "SIP_" + String(r))
              .attribute("analysisSoftware_ref", "AS_" + String(r))
              .open();
          xml.start("SearchType").open();
          cvParam(xml, "MS:1001083", "ms-ms search");
          xml.end();
          // The calls down to the threshold keep the order that the schema sets for the children
          // of a protocol, which differs from the order of the search parameters in memory.
          writeAdditionalSearchParams_(xml, sp);
          writeSearchModifications_(xml, sp);
          writeEnzyme_(xml, sp, r);
          writeTolerance_(xml, "FragmentTolerance", sp.fragment_mass_tolerance, sp.fragment_mass_tolerance_ppm);
          writeTolerance_(xml, "ParentTolerance", sp.precursor_mass_tolerance, sp.precursor_mass_tolerance_ppm);
          xml.start("Threshold").open();
          // Zero means the same here as in passes: no threshold. A value such as 0.05 is written
          // as a parameter of ours instead of the term.
          if (run.getSignificanceThreshold() == 0.0)
            cvParam(xml, no_threshold, "no threshold");
          else
            userParam(xml, threshold_param, run.getSignificanceThreshold(), "xsd:double");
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
        // A second loop is needed because the schema puts the databases of the whole document
        // before the first SpectraData.
        for (size_t r = 0; r < runs_.size(); ++r)
        {
          const StringList& files = runs_[r].run->getSpectraFiles();
          // The format is judged once from the references of the whole run and given to each of
          // its files, as it is not worked out per file.
          const NativeIDFormat& format = nativeIDFormatOf(runs_[r].ids);
          for (size_t f = 0; f < spectraFileCount_(r); ++f)
          {
            xml.start("SpectraData")
                .attribute("id", "SD_" + String(r) + "_" + String(f))
                .attribute("location", f < files.size() ? files[f] : String())
                .open();
            xml.start("SpectrumIDFormat").open();
            cvParam(xml, format.accession, format.name);
            xml.end();
            xml.end();
          }
        }
        xml.end();
      }

      void writeItem_(XMLWriter& xml, size_t r, const String& id, const PeptideIdentification& identification,
                      const PeptideHit& hit) const
      {
        const String peptide = peptideId_(hit);
        xml.start("SpectrumIdentificationItem")
            .attribute("id", id)
            .attribute("chargeState", hit.getCharge())
            .attribute("experimentalMassToCharge", identification.getMZ());
        // A stored value wins over a computed one. Computing needs a charge other than 0, since
        // m/z divides by it, and a mass for the whole sequence; where either is missing, the
        // attribute is left out.
        if (hit.metaValueExists(MetaValueKeys::calculated_mz))
          xml.attribute("calculatedMassToCharge", hit.getMetaValue(MetaValueKeys::calculated_mz).toDouble());
        else if (hit.getCharge() != 0 && hit.getSequence().hasMass())
          xml.attribute("calculatedMassToCharge", hit.getSequence().getMZ(hit.getCharge()));
        xml.attribute("peptide_ref", peptide).attribute("rank", hit.getRank()).attribute("passThreshold", passes_(identification, hit)).open();
        for (const PeptideEvidence& evidence : evidencesOf_(hit))
        {
          // The same parts go into the key as in writeEvidences_, so the evidence is found again.
          // at() throws if the sequence collection has not been written before.
          const String key = evidenceKey_(r, peptide, evidence, isDecoyEvidence_(hit, evidence));
          xml.start("PeptideEvidenceRef").attribute("peptideEvidence_ref", evidence_ids_.at(key)).empty();
        }
        // The score is stored as a parameter and needs a name even when the identification has no
        // score type.
        const String score_type = identification.getScoreType().empty() ? String("score") : identification.getScoreType();
        writeMetaValue(xml, score_type, DataValue(hit.getScore()));
        // The substitutions are left out here because the Peptide element already carries them.
        writeMetaValues(xml, hit, {MetaValueKeys::substitutions});
        xml.end();
      }

      /// The hit's own "pass_threshold"; without it, whether its score passes the
      /// identification's significance threshold, or the run's where the identification has none.
      bool passes_(const PeptideIdentification& identification, const PeptideHit& hit) const
      {
        const String own = hit.getMetaValue(MetaValueKeys::pass_threshold, DataValue("")).toString();
        if (own == "true" || own == "false") return own == "true";
        double threshold = identification.getSignificanceThreshold();
        // Say the identification has no threshold, its run has 0.05 and lower scores are better: a
        // score of 0.01 passes and 0.2 fails. If the run has none either, the threshold stays 0
        // and the hit passes. The direction comes from the identification in both cases.
        if (threshold == 0.0)
        {
          auto run = run_by_identifier_.find(identification.getIdentifier());
          if (run != run_by_identifier_.end()) threshold = runs_[run->second].run->getSignificanceThreshold();
        }
        return passes(hit.getScore(), threshold, identification.isHigherScoreBetter());
      }

      void writeEmptyItem_(XMLWriter& xml, size_t r, const String& id, double mz) const
      {
        // Charge 0, rank 0 and a failed threshold fill attributes that the schema requires. The
        // m/z is the identification's own, so the precursor is kept even without hits; a run
        // without identifications passes 0.0.
        xml.start("SpectrumIdentificationItem")
            .attribute("id", id)
            .attribute("chargeState", 0)
            .attribute("experimentalMassToCharge", mz)
            .attribute("peptide_ref", empty_peptide)
            .attribute("rank", 0)
            .attribute("passThreshold", false)
            .open();
        xml.start("PeptideEvidenceRef").attribute("peptideEvidence_ref", emptyEvidence_(r)).empty();
        xml.end();
      }

      void writeResult_(XMLWriter& xml, size_t r, size_t n) const
      {
        const PeptideIdentification& id = *runs_[r].ids[n];
        // The fourth identification of run 0 becomes SIR_0_3 and its second hit SII_0_3_1. Both
        // counts are needed, since n starts again at 0 in each run.
        const String tag = String(r) + "_" + String(n);
        xml.start("SpectrumIdentificationResult")
            .attribute("id", "SIR_" + tag)
            .attribute("spectrumID", id.getMetaValue(MetaValueKeys::spectrum_reference).toString())
            .attribute("spectraData_ref", "SD_" + String(r) + "_0")
            .open();
        for (size_t h = 0; h < id.getHits().size(); ++h) writeItem_(xml, r, "SII_" + tag + "_" + String(h), id, id.getHits()[h]);
        if (id.getHits().empty()) writeEmptyItem_(xml, r, "SII_" + tag + "_none", id.getMZ());
        // The retention time is optional and is written with the unit second; an identification
        // without one gets no parameter instead of a made-up value.
        if (id.hasRT()) cvParam(xml, retention_time, "retention time", id.getRT(), "UO:0000010");
        // These three are written without a condition, even for an empty score type, because the
        // presence of the score type marks the result as one of ours.
        userParam(xml, score_type_param, id.getScoreType(), "xsd:string");
        userParam(xml, higher_better_param, id.isHigherScoreBetter(), "xsd:boolean");
        userParam(xml, threshold_param, id.getSignificanceThreshold(), "xsd:double");
        // The spectrum reference is already the spectrumID attribute, so it is not repeated among
        // the parameters.
        writeMetaValues(xml, id, {MetaValueKeys::spectrum_reference});
        xml.end();
      }

      /// The result that a list must hold when its run has no identifications.
      void writeEmptyRunResult_(XMLWriter& xml, size_t r) const
      {
        xml.start("SpectrumIdentificationResult")
            .attribute("id", "SIR_" + String(r) + "_none")
            .attribute("spectrumID", "")
            .attribute("spectraData_ref", "SD_" + String(r) + "_0")
            .open();
        writeEmptyItem_(xml, r, "SII_" + String(r) + "_none", 0.0);
        // Without this mark the result would look like a real identification that has no hits.
        userParam(xml, empty_run_param, true, "xsd:boolean");
        xml.end();
      }

      void writeList_(XMLWriter& xml, size_t r) const
      {
        const Run& run = runs_[r];
        xml.start("SpectrumIdentificationList").attribute("id", "SIL_" + String(r)).open();
        for (size_t n = 0; n < run.ids.size(); ++n) writeResult_(xml, r, n);
        // The schema does not allow a list without results, so an empty run still gets one.
        if (run.ids.empty()) writeEmptyRunResult_(xml, r);
        // Also set for the run that prepare_ makes up when it is given neither runs nor
        // identifications.
        if (run.unknown) userParam(xml, unknown_run_param, true, "xsd:boolean");
        userParam(xml, score_type_param, run.run->getScoreType(), "xsd:string");
        userParam(xml, higher_better_param, run.run->isHigherScoreBetter(), "xsd:boolean");
        writeMetaValues(xml, *run.run);
        xml.end();
      }

      void writeDataCollection_(XMLWriter& xml) const
      {
        xml.start("DataCollection").open();
        // The inputs come first by the schema. The results written after them refer to their
        // SpectraData elements.
        writeInputs_(xml);
        xml.start("AnalysisData").open();
        for (size_t r = 0; r < runs_.size(); ++r) writeList_(xml, r);
        xml.end();
        xml.end();
      }

      // Both are references to the caller's vectors, and runs_ and peptide_order_ hold pointers
      // into them. The vectors must stay alive and unchanged until writeDocument returns.
      const std::vector<ProteinIdentification>& proteins_;
      const std::vector<PeptideIdentification>& peptides_;
      std::deque<ProteinIdentification> extra_runs_;
      std::vector<Run> runs_;
      std::map<String, size_t> run_by_identifier_;
      std::map<String, String> peptide_ids_;
      // The map above is sorted by key, so the order of first appearance, which is also that of
      // the PEP numbers, is kept here for writing.
      std::vector<PeptideForm> peptide_order_;
      // Mutable because the const method writeEvidences_ fills it while writing; writeItem_ then
      // only reads it.
      mutable std::map<String, String> evidence_ids_;
      bool needs_empty_peptide_ = false;
    };
  }

  // Nothing is prepared or written yet; that happens in writeDocument. The handler keeps
  // references to both vectors, so they have to outlive it, and temporaries must not be passed.
  std::unique_ptr<XMLHandler> makeWriter(const String& filename, const String& version,
                                         const std::vector<ProteinIdentification>& proteins,
                                         const std::vector<PeptideIdentification>& peptides)
  {
    return std::make_unique<MzIdentMLWriter>(filename, version, proteins, peptides);
  }
}
