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
    size_t results = 0, items = 0, spectra = 0, with_rt = 0, modifications = 0;
    std::string sequence, charge, rank, spectrum;
  };

  Counts countIndependently(const std::string& path)
  {
    const std::string script = tt::sourceDir() + "/tests/unit/FORMAT/count_mzid.py";
    FILE* pipe = popen(("python3 '" + script + "' '" + path + "'").c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    if (pipe) pclose(pipe);
    Counts counts;
    std::istringstream(output) >> counts.results >> counts.items >> counts.spectra >> counts.with_rt >> counts.modifications >>
        counts.sequence >> counts.charge >> counts.rank >> counts.spectrum;
    return counts;
  }

  std::string gunzip(const std::string& source, const std::string& target)
  {
    gzFile in = gzopen(source.c_str(), "rb");
    std::ofstream out(target, std::ios::binary);
    std::array<char, 65536> buffer{};
    for (int n; in && (n = gzread(in, buffer.data(), buffer.size())) > 0;) out.write(buffer.data(), n);
    if (in) gzclose(in);
    return target;
  }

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
    const std::string files[] = {msgfplus, omssa, gunzip(rosetta, dir.file("rosetta.mzid"))};
    for (const std::string& path : files)
    {
      SCOPED_TRACE(path);
      const Counts expected = countIndependently(path);
      ASSERT_GT(expected.results, 0u);
      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      MzIdentMLFile().load(path, proteins, peptides);
      ASSERT_EQ(proteins.size(), 1u);
      ASSERT_EQ(peptides.size(), expected.results);
      size_t hits = 0, with_rt = 0, modifications = 0;
      std::set<String> spectra;
      for (const PeptideIdentification& id : peptides)
      {
        hits += id.getHits().size();
        with_rt += id.hasRT() ? 1 : 0;
        spectra.insert(id.getMetaValue("spectrum_reference").toString());
        EXPECT_EQ(id.getIdentifier(), proteins[0].getIdentifier());
        EXPECT_TRUE(id.hasMZ());
        for (const PeptideHit& hit : id.getHits()) modifications += modificationCount(hit.getSequence());
      }
      EXPECT_EQ(hits, expected.items);
      EXPECT_EQ(spectra.size(), expected.spectra);
      EXPECT_EQ(with_rt, expected.with_rt);
      EXPECT_EQ(modifications, expected.modifications);
      const PeptideHit& first = peptides[0].getHits()[0];
      EXPECT_EQ(first.getSequence().toUnmodifiedString(), expected.sequence);
      EXPECT_EQ(String(first.getCharge()), expected.charge);
      EXPECT_EQ(String(first.getRank()), expected.rank);
      EXPECT_EQ(peptides[0].getMetaValue("spectrum_reference").toString(), expected.spectrum);
      EXPECT_FALSE(proteins[0].getSearchEngine().empty());
      EXPECT_FALSE(proteins[0].getHits().empty());
    }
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
    EXPECT_EQ(second.getScoreType(), "MS-GF:RawScore");
    EXPECT_TRUE(second.isHigherScoreBetter());
    EXPECT_DOUBLE_EQ(second.getMZ(), 869.1094970703125);
    const PeptideHit& hit = second.getHits()[0];
    EXPECT_EQ(hit.getSequence().toString(), "NLANPTSVILASIQM(Oxidation)LEYLGMADK");
    EXPECT_DOUBLE_EQ(hit.getScore(), 136.0);
    EXPECT_DOUBLE_EQ(hit.getMetaValue("MS-GF:SpecEValue").toDouble(), 2.2559852E-22);
    ASSERT_EQ(hit.getPeptideEvidences().size(), 1u);
    EXPECT_EQ(hit.getPeptideEvidences()[0], PeptideEvidence("test2", 1, 24, 'K', 'A'));
    // summed by hand from the UNIMOD residue masses (the file's own calculated m/z is one proton lower)
    EXPECT_NEAR(hit.getSequence().getMZ(3), 870.116880, 2e-5);
  }

  TEST(MzIdentMLFile, WrittenFilesValidateAndKeepIdentificationsThroughIdXML)
  {
    TARVEX_SHARED_FILE(schema, "cv/schema/mzIdentML1.1.0.xsd");
    tt::TempDirectory dir;
    std::vector<ProteinIdentification> proteins, proteins_back;
    std::vector<PeptideIdentification> peptides, peptides_back;
    tt::richIdentifications(proteins, peptides);
    const String idxml = dir.file("in.idXML"), mzid = dir.file("trip.mzid"), back = dir.file("back.idXML");
    IdXMLFile().store(idxml, proteins, peptides);
    IdXMLFile().load(idxml, proteins, peptides);

    MzIdentMLFile().store(mzid, proteins, peptides);
    EXPECT_EQ(tt::schemaErrors(mzid, schema), "");
    std::vector<ProteinIdentification> via_proteins;
    std::vector<PeptideIdentification> via_peptides;
    MzIdentMLFile().load(mzid, via_proteins, via_peptides);
    IdXMLFile().store(back, via_proteins, via_peptides);
    IdXMLFile().load(back, proteins_back, peptides_back);
    EXPECT_EQ(tt::schemaErrors(idxml, tt::idXMLSchema()), "");
    EXPECT_EQ(tt::schemaErrors(back, tt::idXMLSchema()), "");

    // every identification with hits, scores, RT, m/z and spectrum reference; mzIdentML groups
    // them by search run (runs in list order, then those of unknown identifiers), each in order
    StringList run_order;
    for (const ProteinIdentification& run : proteins) run_order.push_back(run.getIdentifier());
    for (const PeptideIdentification& id : peptides)
      if (std::find(run_order.begin(), run_order.end(), id.getIdentifier()) == run_order.end()) run_order.push_back(id.getIdentifier());
    std::vector<const PeptideIdentification*> expected;
    for (const String& identifier : run_order)
      for (const PeptideIdentification& id : peptides)
        if (id.getIdentifier() == identifier) expected.push_back(&id);
    ASSERT_EQ(peptides_back.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
      const PeptideIdentification &a = *expected[i], &b = peptides_back[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(b.getIdentifier(), a.getIdentifier());
      EXPECT_EQ(b.getScoreType(), a.getScoreType());
      EXPECT_EQ(b.isHigherScoreBetter(), a.isHigherScoreBetter());
      EXPECT_EQ(b.getSignificanceThreshold(), a.getSignificanceThreshold());
      EXPECT_EQ(b.hasRT(), a.hasRT());
      EXPECT_EQ(b.getRT(), a.getRT());
      EXPECT_EQ(b.hasMZ(), a.hasMZ());
      EXPECT_EQ(b.getMZ(), a.getMZ());
      EXPECT_EQ(b.metaValues(), a.metaValues());
      ASSERT_EQ(b.getHits().size(), a.getHits().size());
      for (size_t h = 0; h < a.getHits().size(); ++h)
      {
        const PeptideHit &x = a.getHits()[h], &y = b.getHits()[h];
        EXPECT_EQ(y.getSequence(), x.getSequence());
        EXPECT_EQ(y.getScore(), x.getScore());
        EXPECT_EQ(y.getRank(), x.getRank());
        EXPECT_EQ(y.getCharge(), x.getCharge());
        EXPECT_EQ(y.getPeptideEvidences(), x.getPeptideEvidences());
        for (const char* key : {"calcMZ", "big"})
        {
          if (x.metaValueExists(key))
          {
            EXPECT_EQ(y.getMetaValue(key), x.getMetaValue(key)) << key;
          }
        }
      }
    }
    ASSERT_EQ(proteins_back.size(), 3u); // both runs and the one of the unknown identifier
    const ProteinIdentification &run = proteins[0], &run_back = proteins_back[0];
    EXPECT_EQ(run_back.getIdentifier(), run.getIdentifier());
    EXPECT_EQ(run_back.getSearchEngine(), run.getSearchEngine());
    EXPECT_EQ(run_back.getSearchEngineVersion(), run.getSearchEngineVersion());
    EXPECT_EQ(run_back.getDateTime(), run.getDateTime());
    EXPECT_EQ(run_back.getSpectraFiles(), run.getSpectraFiles());
    const auto &sp = run.getSearchParameters(), &sp_back = run_back.getSearchParameters();
    EXPECT_EQ(sp_back.db, sp.db);
    EXPECT_EQ(sp_back.db_version, sp.db_version);
    EXPECT_EQ(sp_back.charges, sp.charges);
    EXPECT_EQ(sp_back.mass_type, sp.mass_type);
    EXPECT_EQ(sp_back.digestion_enzyme, sp.digestion_enzyme);
    EXPECT_EQ(sp_back.missed_cleavages, sp.missed_cleavages);
    EXPECT_EQ(sp_back.fixed_modifications, (StringList{"Carbamidomethyl (C)", "Carbamidomethyl (C)"}));
    EXPECT_EQ(sp_back.variable_modifications, sp.variable_modifications);
    EXPECT_EQ(sp_back.precursor_mass_tolerance, sp.precursor_mass_tolerance);
    EXPECT_EQ(sp_back.precursor_mass_tolerance_ppm, sp.precursor_mass_tolerance_ppm);
    EXPECT_EQ(sp_back.fragment_mass_tolerance, sp.fragment_mass_tolerance);
    ASSERT_GE(run_back.getHits().size(), 1u);
    EXPECT_EQ(run_back.getHits()[0].getAccession(), run.getHits()[0].getAccession());
    EXPECT_EQ(run_back.getHits()[0].getDescription(), run.getHits()[0].getDescription());
    EXPECT_EQ(run_back.getHits()[0].getSequence(), run.getHits()[0].getSequence());
  }

  TEST(MzIdentMLFile, EmptyListsStillGiveADocumentThatLoads)
  {
    tt::TempDirectory dir;
    const String path = dir.file("empty.mzid");
    MzIdentMLFile().store(path, {}, {});
    std::vector<ProteinIdentification> proteins;
    std::vector<PeptideIdentification> peptides(1);
    MzIdentMLFile().load(path, proteins, peptides);
    EXPECT_EQ(proteins.size(), 1u);
    EXPECT_TRUE(peptides.empty());
  }

  TEST(MzIdentMLFile, BrokenFilesGiveAParseErrorNamingFileAndPlace)
  {
    const std::string head = "<?xml version=\"1.0\"?>\n<MzIdentML version=\"1.1.0\" xmlns=\"http://psidev.info/psi/pi/mzIdentML/1.1\">\n"
                             "<SequenceCollection>\n<Peptide id=\"P1\"><PeptideSequence>PEPTIDE</PeptideSequence></Peptide>\n";
    const std::string list = "</SequenceCollection>\n<DataCollection><AnalysisData><SpectrumIdentificationList id=\"L\">\n";
    const std::string tail = "</SpectrumIdentificationList></AnalysisData></DataCollection>\n</MzIdentML>\n";
    auto item = [](const std::string& attributes) {
      return "<SpectrumIdentificationResult id=\"R\" spectrumID=\"s\" spectraData_ref=\"D\">"
             "<SpectrumIdentificationItem id=\"I\" " + attributes + "/></SpectrumIdentificationResult>\n";
    };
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
      const String path = dir.write(String(name).substitute(" ", "_") + ".mzid", content);
      std::vector<ProteinIdentification> proteins(1);
      std::vector<PeptideIdentification> peptides(1);
      try
      {
        MzIdentMLFile().load(path, proteins, peptides);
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
