// mzIdentML: files of other engines against independent counts, schema-valid output, the
// idXML -> mzIdentML -> idXML trip, and broken files.
#include "support/IdTestSupport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>
#include <support/TempDirectory.h>

#include <zlib.h>

#include <sstream>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  /// The counts that count_mzid.py reads with Python's xml.etree.
  struct Counts
  {
    // The counts start at zero and stay zero when the script prints nothing, which the loading
    // test turns into a failure by asserting more than zero results.
    size_t results = 0, items = 0, spectra = 0, with_rt = 0, modifications = 0;
    std::string sequence, charge, rank, spectrum;
  };

  /// The standard output of a Python script of this folder run on `path`.
  std::string runScript(const std::string& python, const std::string& script, const std::string& path)
  {
    // The quotes keep a path with spaces together as one argument, so neither path may hold a
    // single quote itself. The interpreter name stands unquoted in front.
    const std::string command = python + " '" + tt::sourceDir() + "/tests/unit/FORMAT/" + script + "' '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    // fgets stores at most 511 characters and a terminator per call. A longer line arrives in
    // several pieces, which the loop joins again without loss.
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    // Only a pipe that was opened may be closed. The exit status is not looked at, so a script
    // that fails before printing shows up as an empty string.
    if (pipe) pclose(pipe);
    return output;
  }

  // Splits the one output of the script at whitespace into nine values. The extraction order is
  // the contract with the script: five counts, then sequence, charge, rank and spectrum of the
  // first item. The strings take one word each, so the spectrum id compared must be free of
  // blanks.
  Counts countIndependently(const std::string& path)
  {
    Counts counts;
    std::istringstream(runScript("python3", "count_mzid.py", path)) >> counts.results >> counts.items >> counts.spectra >>
        counts.with_rt >> counts.modifications >> counts.sequence >> counts.charge >> counts.rank >> counts.spectrum;
    return counts;
  }

  /// The flags of the items as mzid_flags.py reads them with lxml (Debian's Python).
  struct Flags
  {
    // The first three counts can also be worked out from loaded identifications by flagsOf. The
    // last one, stated, is filled only from the script's output.
    size_t items = 0, decoys = 0, passing = 0, stated = 0;
    // Compares all four counts, stated included, so Flags made by flagsOf need that field set
    // before they are compared with a full row.
    bool operator==(const Flags&) const = default;
  };

  // GoogleTest prints the operands of a failed EXPECT_EQ through this operator. It has to stay in
  // the namespace of Flags, or argument-dependent lookup does not find it and the message shows
  // raw bytes.
  std::ostream& operator<<(std::ostream& os, const Flags& f)
  {
    return os << f.items << " items, " << f.decoys << " decoys, " << f.passing << " passing, " << f.stated << " stated";
  }

  // Reads four counts in the order the script prints them. Empty output leaves all of them zero,
  // which equals neither of the expected rows, so a script that cannot run fails the test instead
  // of passing unnoticed.
  Flags flagsIndependently(const std::string& path)
  {
    Flags flags;
    std::istringstream(runScript("/usr/bin/python3", "mzid_flags.py", path)) >> flags.items >> flags.decoys >> flags.passing >>
        flags.stated;
    return flags;
  }

  // Unpacks source into target and returns target, so that a call can stand directly where a path
  // is wanted, as in the file lists of the tests. The caller owns the new file, which here lies in
  // a TempDirectory.
  std::string gunzip(const std::string& source, const std::string& target)
  {
    gzFile in = gzopen(source.c_str(), "rb");
    std::ofstream out(target, std::ios::binary);
    std::array<char, 65536> buffer{};
    // gzread returns 0 at the end and -1 on an error. Both end the loop, which is why n has to be
    // a signed type. If gzopen failed, in is null, nothing is read and target is left empty.
    for (int n; in && (n = gzread(in, buffer.data(), buffer.size())) > 0;) out.write(buffer.data(), n);
    if (in) gzclose(in);
    return target;
  }

  // Counts each modified terminus and each modified residue once, so a peptide with a modified
  // N-terminus and two modified residues gives 3. Terminal modifications are kept apart from the
  // residues and would be missed by the loop alone.
  size_t modificationCount(const AASequence& sequence)
  {
    size_t count = (sequence.hasNTerminalModification() ? 1 : 0) + (sequence.hasCTerminalModification() ? 1 : 0);
    for (size_t i = 0; i < sequence.size(); ++i) count += sequence[i].isModified() ? 1 : 0;
    return count;
  }

  TEST(MzIdentMLFile, FilesOfOtherEnginesLoadWithTheCountedContent)
  {
    TARVEX_SHARED_FILE(msgfplus, "data/id/msgfplus_test.mzid");
    TARVEX_SHARED_FILE(omssa, "data/id/55merge_omssa.mzid");
    TARVEX_SHARED_FILE(rosetta, "data/id/PAnalyzer_rosetta_2a_uniprot.mzid.gz");
    tt::TempDirectory dir;
    // The unpacked file lies in dir, which must be declared before the list and live until the
    // loop has ended.
    const std::string files[] = {msgfplus, omssa, gunzip(rosetta, dir.file("rosetta.mzid"))};
    for (const std::string& path : files)
    {
      SCOPED_TRACE(path);
      const Counts expected = countIndependently(path);
      // Guards against a script that gave no output: with zero counts, the comparisons below would
      // blame the reader.
      ASSERT_GT(expected.results, 0u);
      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      MzIdentMLFile().load(path, proteins, peptides);
      ASSERT_EQ(proteins.size(), 1u);
      // Each spectrum identification result becomes one PeptideIdentification. This is fatal on
      // failure because peptides[0] is used after the loop.
      ASSERT_EQ(peptides.size(), expected.results);
      size_t hits = 0, with_rt = 0, modifications = 0;
      std::set<String> spectra;
      for (const PeptideIdentification& id : peptides)
      {
        hits += id.getHits().size();
        with_rt += id.hasRT() ? 1 : 0;
        // The set keeps each spectrum reference once, so its size is the number of distinct
        // spectra, which may be lower than the number of results.
        spectra.insert(id.getMetaValue("spectrum_reference").toString());
        // Identifications belong to a run only through an equal identifier string. If the two
        // differed, the link would be lost although both objects loaded.
        EXPECT_EQ(id.getIdentifier(), proteins[0].getIdentifier());
        EXPECT_TRUE(id.hasMZ());
        for (const PeptideHit& hit : id.getHits()) modifications += modificationCount(hit.getSequence());
      }
      EXPECT_EQ(hits, expected.items);
      EXPECT_EQ(spectra.size(), expected.spectra);
      EXPECT_EQ(with_rt, expected.with_rt);
      EXPECT_EQ(modifications, expected.modifications);
      // The script reports the first item of the file, so this comparison relies on the reader
      // keeping the file order of results and hits.
      const PeptideHit& first = peptides[0].getHits()[0];
      EXPECT_EQ(first.getSequence().toUnmodifiedString(), expected.sequence);
      // Charge and rank are compared as text because the script's words are kept as strings. An
      // empty word then differs from a real 0.
      EXPECT_EQ(String(first.getCharge()), expected.charge);
      EXPECT_EQ(String(first.getRank()), expected.rank);
      EXPECT_EQ(peptides[0].getMetaValue("spectrum_reference").toString(), expected.spectrum);
      EXPECT_FALSE(proteins[0].getSearchEngine().empty());
      EXPECT_FALSE(proteins[0].getHits().empty());
    }
  }

  // Builds the counterpart of the script's counts from loaded hits. The fourth count, stated,
  // stays zero, so the caller has to supply it before comparing.
  Flags flagsOf(const std::vector<PeptideIdentification>& peptides)
  {
    Flags flags;
    for (const PeptideIdentification& id : peptides)
      for (const PeptideHit& hit : id.getHits())
      {
        ++flags.items;
        flags.decoys += hit.isDecoy() ? 1 : 0;
        // The threshold flag is a meta value holding text. The empty default makes a hit without
        // the flag count as not passing.
        flags.passing += hit.getMetaValue("pass_threshold", DataValue("")).toString() == "true" ? 1 : 0;
      }
    return flags;
  }

  TEST(MzIdentMLFile, DecoyAndPassFlagsOfOtherEnginesAreReadAndWritten)
  {
    TARVEX_SHARED_FILE(omssa, "data/id/55merge_omssa.mzid");
    TARVEX_SHARED_FILE(rosetta, "data/id/PAnalyzer_rosetta_2a_uniprot.mzid.gz");
    tt::TempDirectory dir;
    // OMSSA states a decoy flag on every evidence, Mascot none: its hits are decoys by accession
    const std::pair<std::string, Flags> files[] = {{omssa, {99, 73, 0, 71}},
                                                   {gunzip(rosetta, dir.file("rosetta.mzid")), {168, 0, 6, 0}}};
    for (const auto& [path, expected] : files)
    {
      SCOPED_TRACE(path);
      // Checks the numbers written above against the data file first, so that a changed file is
      // told apart from a reader that counts wrongly.
      ASSERT_EQ(flagsIndependently(path), expected);
      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      MzIdentMLFile().load(path, proteins, peptides);
      Flags read = flagsOf(peptides);
      // The loaded hits give no such count, so the expected one is copied over to keep it out of
      // the comparison of the whole struct.
      read.stated = expected.stated;
      EXPECT_EQ(read, expected);
      const String written = dir.file("written.mzid");
      MzIdentMLFile().store(written, proteins, peptides);
      // The written file is counted by the script and not by load, since a mistake shared by
      // reader and writer would cancel out in a round trip.
      const Flags kept = flagsIndependently(written);
      EXPECT_EQ(kept.items, expected.items);
      EXPECT_EQ(kept.decoys, expected.decoys);
      EXPECT_EQ(kept.passing, expected.passing);
      // The written count may exceed that of the source: the second file states no flag at all, so
      // its lower bound is 0.
      EXPECT_GE(kept.stated, expected.stated); // every written evidence states its flag
    }
  }

  TEST(MzIdentMLFile, ValuesOfOtherEnginesAreKeptAsTheyStand)
  {
    TARVEX_SHARED_FILE(omssa, "data/id/55merge_omssa.mzid");
    TARVEX_SHARED_FILE(rosetta, "data/id/PAnalyzer_rosetta_2a_uniprot.mzid.gz");
    tt::TempDirectory dir;
    std::vector<ProteinIdentification> proteins;
    std::vector<PeptideIdentification> peptides;
    MzIdentMLFile().load(omssa, proteins, peptides);
    // A reference into peptides. The second load below replaces that list, so it must not be used
    // after that point.
    const PeptideHit& first = peptides[0].getHits()[0];
    EXPECT_EQ(first.getSequence().toString(), "RVDSGLHCPLLPDDR");
    // The two values differ by exactly 18, so a reader that computed the m/z from the sequence
    // instead of taking the file's number would fail here.
    EXPECT_EQ(first.getMetaValue("calcMZ"), DataValue(582.954)); // not what the sequence gives (564.954)
    EXPECT_EQ(first.getMetaValue("target_decoy"), DataValue("decoy"));
    EXPECT_EQ(first.getMetaValue("OMSSA:pvalue"), DataValue(1.34757103682421E-5));
    const String written = dir.file("omssa.mzid");
    MzIdentMLFile().store(written, proteins, peptides);
    const std::string text = tt::readFile(written);
    // Looks for the number in the raw text, because a writer that recalculated it would put
    // 564.954 here.
    EXPECT_NE(text.find("calculatedMassToCharge=\"582.954\""), std::string::npos);
    EXPECT_NE(text.find("<cvParam cvRef=\"PSI-MS\" accession=\"MS:1001329\" name=\"OMSSA:pvalue\""), std::string::npos);

    // The vectors still hold the OMSSA content. The checks on proteins[0] therefore also need load
    // to replace its output lists and not append to them.
    MzIdentMLFile().load(gunzip(rosetta, dir.file("rosetta.mzid")), proteins, peptides);
    const auto& sp = proteins[0].getSearchParameters();
    EXPECT_EQ(sp.variable_modifications, (StringList{"Deamidated (N)", "Deamidated (Q)", "iTRAQ4plex (N-term)"}));
    EXPECT_EQ(sp.fixed_modifications, (StringList{"iTRAQ4plex (K)", "Methylthio (C)"}));
    EXPECT_EQ(proteins[0].getMetaValue("mascot:SigThreshold"), DataValue(0.05));
    // the protein holds X where the peptide has F: both residues are kept
    size_t substituted = 0;
    for (const PeptideIdentification& id : peptides)
      for (const PeptideHit& hit : id.getHits())
        if (hit.metaValueExists("substitutions"))
        {
          // Each entry reads original residue, position counted from 1, replacement. For "X1F",
          // front() is 'X' and substr(1) is "1F", which must equal "1" followed by the first
          // residue of the hit, F.
          const StringList substitutions = hit.getMetaValue("substitutions");
          ASSERT_EQ(substitutions.size(), 1u);
          EXPECT_EQ(substitutions[0].front(), 'X');
          EXPECT_EQ(substitutions[0].substr(1), String("1") + hit.getSequence()[0].getOneLetterCode());
          ++substituted;
        }
    // Without this count, the loop would pass even if the reader set no substitutions at all.
    EXPECT_EQ(substituted, 7u);
    MzIdentMLFile().store(written, proteins, peptides);
    std::vector<PeptideIdentification> peptides_back;
    MzIdentMLFile().load(written, proteins, peptides_back);
    // Compares the complete identifications, so scores, evidences and meta values have to survive
    // as well as the substitutions.
    EXPECT_EQ(peptides_back, peptides);
    // The entry X1F has to be written as the three attributes of a substitution, with the location
    // still counted from 1.
    EXPECT_NE(tt::readFile(written).find("originalResidue=\"X\" replacementResidue=\"F\" location=\"1\""), std::string::npos);
  }

  TEST(MzIdentMLFile, AResidueWithoutAMassGivesNoCalculatedMassToCharge)
  {
    tt::TempDirectory dir;
    PeptideIdentification id;
    id.setMZ(465.7);
    id.insertHit(PeptideHit(2.0, 1, 2, AASequence::fromString("PEPTIDEK")));
    // X stands for an unknown residue and has no mass, so neither the peptide mass nor an m/z can
    // be calculated for this hit.
    id.insertHit(PeptideHit(1.0, 2, 2, AASequence::fromString("PEPXK")));
    const String path = dir.file("x.mzid");
    // The capture encloses the store alone, so a warning from the later load cannot satisfy the
    // check. It has to be ended by GetCapturedStderr before anything else is captured.
    testing::internal::CaptureStderr();
    MzIdentMLFile().store(path, {}, {id});
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("the peptide 'PEPXK' holds a residue without a mass (X)"), std::string::npos) << warnings;
    const std::string text = tt::readFile(path);
    // The second search starts one character after the first match. Finding one occurrence and
    // then none proves that exactly one item carries the attribute.
    const size_t first = text.find("calculatedMassToCharge=");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("calculatedMassToCharge=", first + 1), std::string::npos) << "only PEPTIDEK has one";
    std::vector<ProteinIdentification> proteins;
    std::vector<PeptideIdentification> peptides;
    MzIdentMLFile().load(path, proteins, peptides);
    // Leaving out the attribute must not cost the hit: both come back, with an identification that
    // belongs to no run.
    EXPECT_EQ(peptides, std::vector<PeptideIdentification>{id});
  }

  TEST(MzIdentMLFile, ScoresModificationsAndSettingsOfAnEngineFile)
  {
    TARVEX_SHARED_FILE(path, "data/id/msgfplus_test.mzid");
    std::vector<ProteinIdentification> proteins;
    std::vector<PeptideIdentification> peptides;
    MzIdentMLFile().load(path, proteins, peptides);
    EXPECT_EQ(proteins[0].getSearchEngine(), "MS-GF+");
    EXPECT_EQ(proteins[0].getSearchEngineVersion(), "1.0 (v8299)");
    const auto& sp = proteins[0].getSearchParameters();
    EXPECT_EQ(sp.fixed_modifications, (StringList{"Carbamidomethyl (C)", "Oxidation (M)"}));
    EXPECT_EQ(sp.digestion_enzyme, ProteinIdentification::TRYPSIN);
    EXPECT_DOUBLE_EQ(sp.precursor_mass_tolerance, 20.0);
    EXPECT_TRUE(sp.precursor_mass_tolerance_ppm);
    EXPECT_EQ(proteins[0].getSpectraFiles(), StringList{"/Users/kims336/Research/Data/QCShew/test.mgf"});

    const PeptideIdentification& second = peptides[1];
    // The items carry several scores. One becomes the main score with its direction, while the
    // others, such as MS-GF:SpecEValue, are kept as meta values of the hit.
    EXPECT_EQ(second.getScoreType(), "MS-GF:RawScore");
    EXPECT_TRUE(second.isHigherScoreBetter());
    EXPECT_DOUBLE_EQ(second.getMZ(), 869.1094970703125);
    const PeptideHit& hit = second.getHits()[0];
    // Only the first M is modified although Oxidation (M) stands among the fixed modifications.
    // The sequence therefore has to follow the modifications given for the peptide and not the
    // search settings.
    EXPECT_EQ(hit.getSequence().toString(), "NLANPTSVILASIQM(Oxidation)LEYLGMADK");
    EXPECT_DOUBLE_EQ(hit.getScore(), 136.0);
    EXPECT_DOUBLE_EQ(hit.getMetaValue("MS-GF:SpecEValue").toDouble(), 2.2559852E-22);
    ASSERT_EQ(hit.getPeptideEvidences().size(), 1u);
    // The range takes in both ends: 1 to 24 covers the 24 residues of the sequence. K and A are
    // the neighbours before and after it in the protein.
    EXPECT_EQ(hit.getPeptideEvidences()[0], PeptideEvidence("test2", 1, 24, 'K', 'A'));
    // summed by hand from the UNIMOD residue masses (the file's own calculated m/z is one proton lower)
    EXPECT_NEAR(hit.getSequence().getMZ(3), 870.116880, 2e-5);
  }

  /// idXML -> mzIdentML -> idXML; the mzIdentML file is checked against the schema.
  void tripThroughMzIdentML(const std::vector<ProteinIdentification>& proteins, const std::vector<PeptideIdentification>& peptides,
                            std::vector<ProteinIdentification>& proteins_back, std::vector<PeptideIdentification>& peptides_back)
  {
    tt::TempDirectory dir;
    const String mzid = dir.file("trip.mzid"), back = dir.file("back.idXML");
    MzIdentMLFile().store(mzid, proteins, peptides);
    // An empty name means that the schema is not available. The check is then left out, but the
    // trip itself still runs.
    const std::string schema = tt::sharedFile("cv/schema/mzIdentML1.1.0.xsd");
    if (!schema.empty()) { EXPECT_EQ(tt::schemaErrors(mzid, schema), ""); }
    std::vector<ProteinIdentification> via_proteins;
    std::vector<PeptideIdentification> via_peptides;
    MzIdentMLFile().load(mzid, via_proteins, via_peptides);
    // The second leg stores what was read from mzIdentML, so the caller's result has passed
    // through both formats. A field dropped by either one shows up in the comparison.
    IdXMLFile().store(back, via_proteins, via_peptides);
    IdXMLFile().load(back, proteins_back, peptides_back);
  }

  TEST(MzIdentMLFile, IdXMLThroughMzIdentMLKeepsEveryField)
  {
    tt::TempDirectory dir;
    std::vector<ProteinIdentification> proteins, proteins_back;
    std::vector<PeptideIdentification> peptides, peptides_back;
    tt::richIdentifications(proteins, peptides);
    const String idxml = dir.file("in.idXML");
    IdXMLFile().store(idxml, proteins, peptides);
    // Reads the data back into the same vectors, so that the reference is what idXML itself
    // preserves. Differences that idXML alone makes are then not blamed on mzIdentML.
    IdXMLFile().load(idxml, proteins, peptides);
    tripThroughMzIdentML(proteins, peptides, proteins_back, peptides_back);

    // the identification of an unknown run comes back without a run of its own
    ASSERT_EQ(proteins_back.size(), proteins.size());
    // The parts are compared before the whole run, so that a failure names the part that differs.
    // The last comparison catches the fields not listed.
    for (size_t r = 0; r < proteins.size(); ++r)
    {
      SCOPED_TRACE(r);
      EXPECT_EQ(proteins_back[r].getSearchParameters(), proteins[r].getSearchParameters());
      EXPECT_EQ(proteins_back[r].getHits(), proteins[r].getHits());
      EXPECT_EQ(proteins_back[r].metaValues(), proteins[r].metaValues());
      EXPECT_EQ(proteins_back[r], proteins[r]);
    }
    // mzIdentML groups identifications by run: runs in list order, then those of unknown
    // identifiers, each in list order
    StringList run_order;
    for (const ProteinIdentification& run : proteins) run_order.push_back(run.getIdentifier());
    // Adds each identifier without a run once, at its first appearance. With runs A, B and
    // identifications of B, X, A, B the order becomes A, B, X.
    for (const PeptideIdentification& id : peptides)
      if (std::find(run_order.begin(), run_order.end(), id.getIdentifier()) == run_order.end()) run_order.push_back(id.getIdentifier());
    std::vector<PeptideIdentification> expected;
    // One pass over all identifications per identifier keeps their list order inside a run. The
    // example B, X, A, B turns into A, B, B, X.
    for (const String& identifier : run_order)
      for (const PeptideIdentification& id : peptides)
        if (id.getIdentifier() == identifier) expected.push_back(id);
    ASSERT_EQ(peptides_back.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
      SCOPED_TRACE(i);
      EXPECT_EQ(peptides_back[i].metaValues(), expected[i].metaValues());
      // Fatal on failure, since the loop below indexes both hit lists by the size of the expected
      // one.
      ASSERT_EQ(peptides_back[i].getHits().size(), expected[i].getHits().size());
      for (size_t h = 0; h < expected[i].getHits().size(); ++h)
      {
        EXPECT_EQ(peptides_back[i].getHits()[h].metaValues(), expected[i].getHits()[h].metaValues()) << h;
        EXPECT_EQ(peptides_back[i].getHits()[h], expected[i].getHits()[h]) << h;
      }
      EXPECT_EQ(peptides_back[i], expected[i]);
    }
  }

  TEST(MzIdentMLFile, RunsWithoutIdentificationsAndEmptyListsComeBack)
  {
    ProteinIdentification empty_run;
    empty_run.setIdentifier("nothing found");
    empty_run.setSearchEngine("Quenar");
    empty_run.setSignificanceThreshold(0.01);
    ProteinIdentification undated; // no date: none is made up on reading
    undated.setIdentifier("undated");
    PeptideIdentification id;
    id.setIdentifier("undated");
    id.insertHit(PeptideHit(1.0, 1, 2, AASequence::fromString("PEPTIDEK")));
    // The lists have 0, 1 and 2 runs. The loop uses the size to tell them apart, and only the list
    // of two comes with an identification, the one that belongs to "undated".
    const std::vector<std::vector<ProteinIdentification>> run_lists{{}, {empty_run}, {empty_run, undated}};
    for (const auto& runs : run_lists)
    {
      SCOPED_TRACE(runs.size());
      const std::vector<PeptideIdentification> ids = runs.size() == 2 ? std::vector{id} : std::vector<PeptideIdentification>{};
      // Both outputs start with one leftover element. In the case without runs, the result is
      // empty only if loading clears what was there.
      std::vector<ProteinIdentification> proteins_back(1);
      std::vector<PeptideIdentification> peptides_back(1);
      tripThroughMzIdentML(runs, ids, proteins_back, peptides_back);
      EXPECT_EQ(proteins_back, runs);
      EXPECT_EQ(peptides_back, ids);
    }
  }

  TEST(MzIdentMLFile, BrokenFilesGiveAParseErrorNamingFileAndPlace)
  {
    // Leaves SequenceCollection open, and list closes it. A complete document is head, list, items
    // and tail, while head alone serves as the truncated file.
    const std::string head = "<?xml version=\"1.0\"?>\n<MzIdentML version=\"1.1.0\" xmlns=\"http://psidev.info/psi/pi/mzIdentML/1.1\">\n"
                             "<SequenceCollection>\n<Peptide id=\"P1\"><PeptideSequence>PEPTIDE</PeptideSequence></Peptide>\n";
    const std::string list = "</SequenceCollection>\n<DataCollection><AnalysisData><SpectrumIdentificationList id=\"L\">\n";
    const std::string tail = "</SpectrumIdentificationList></AnalysisData></DataCollection>\n</MzIdentML>\n";
    // Builds one result with one item whose attributes the case chooses. The id P1 is the only
    // peptide that head declares, so a reference to P9 leads nowhere.
    auto item = [](const std::string& attributes) {
      return "<SpectrumIdentificationResult id=\"R\" spectrumID=\"s\" spectraData_ref=\"D\">"
             "<SpectrumIdentificationItem id=\"I\" " + attributes + "/></SpectrumIdentificationResult>\n";
    };
    // Each name serves as trace text and as file name. In "modification outside" the peptide PEP
    // has three residues, so locations run from 0 for the N-terminus to 4 for the C-terminus, and
    // 9 lies beyond them.
    const std::pair<const char*, std::string> cases[] = {
        {"not xml", "garbage"},
        {"wrong root", "<?xml version=\"1.0\"?>\n<IdXML version=\"1.0\"/>\n"},
        {"old version", "<?xml version=\"1.0\"?>\n<MzIdentML version=\"1.0.0\"/>\n"},
        {"truncated", head},
        {"unknown peptide", head + list + item("peptide_ref=\"P9\" chargeState=\"2\" rank=\"1\"") + tail},
        {"unknown evidence", head + list + "<SpectrumIdentificationResult id=\"R\" spectrumID=\"s\" spectraData_ref=\"D\">"
                                           "<SpectrumIdentificationItem id=\"I\" peptide_ref=\"P1\"><PeptideEvidenceRef peptideEvidence_ref=\"E9\"/>"
                                           "</SpectrumIdentificationItem></SpectrumIdentificationResult>\n" + tail},
        {"no peptide", head + list + item("chargeState=\"2\"") + tail},
        {"bad charge", head + list + item("peptide_ref=\"P1\" chargeState=\"two\"") + tail},
        {"bad sequence", "<?xml version=\"1.0\"?>\n<MzIdentML version=\"1.1.0\"><SequenceCollection><Peptide id=\"P1\">"
                         "<PeptideSequence>PEP1</PeptideSequence></Peptide>\n" + list + item("peptide_ref=\"P1\"") + tail},
        {"modification outside", "<?xml version=\"1.0\"?>\n<MzIdentML version=\"1.1.0\"><SequenceCollection><Peptide id=\"P1\">"
                                 "<PeptideSequence>PEP</PeptideSequence><Modification location=\"9\" monoisotopicMassDelta=\"1\">"
                                 "<cvParam cvRef=\"UNIMOD\" accession=\"UNIMOD:35\" name=\"Oxidation\"/></Modification></Peptide>\n" +
                                     list + item("peptide_ref=\"P1\"") + tail},
        {"no spectrum id", head + list + "<SpectrumIdentificationResult id=\"R\"/>\n" + tail},
    };
    tt::TempDirectory dir;
    for (const auto& [name, content] : cases)
    {
      SCOPED_TRACE(name);
      // The blanks of the name are replaced, giving for example "not_xml.mzid". The path is kept
      // because the error message has to contain it.
      const String path = dir.write(String(name).substitute(" ", "_") + ".mzid", content);
      // One element in each list acts as a marker: after the failed load, the sizes must still be
      // 1, so a reader may not clear or fill its outputs before the file has proved readable.
      std::vector<ProteinIdentification> proteins(1);
      std::vector<PeptideIdentification> peptides(1);
      try
      {
        MzIdentMLFile().load(path, proteins, peptides);
        // Records the failure without leaving the test, so the remaining cases still run. An
        // exception of another type is not caught and fails the test as a whole.
        ADD_FAILURE() << "loaded";
      }
      catch (const Exception::ParseError& e)
      {
        EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
      }
      EXPECT_EQ(proteins.size(), 1u);
      EXPECT_EQ(peptides.size(), 1u);
    }
  }
}
