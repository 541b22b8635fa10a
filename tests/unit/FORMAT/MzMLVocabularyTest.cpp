// The vocabulary and mapping loaders on the project's subsets and on the full published files.
#include "support/MzMLWriterSupport.h"

#include <Tarvex/FORMAT/CVMappingFile.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLEnumTerms.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>

#include <cstdlib>

using namespace Tarvex;
using namespace Tarvex::Test;

// Loads five vocabularies into one object, tests lookups across them, then combines them with the
// mapping rules in a validator.
TEST(Vocabulary, FullPublishedFilesLoad)
{
  TARVEX_SHARED_FILE(cv_folder, "cv");
  const std::string cv = cv_folder + "/";
  ControlledVocabulary vocabulary;
  vocabulary.loadFromOBO("MS", cv + "psi-ms.obo");
  vocabulary.loadFromOBO("PATO", cv + "quality.obo");
  vocabulary.loadFromOBO("UO", cv + "unit.obo");
  vocabulary.loadFromOBO("BTO", cv + "brenda.obo");
  vocabulary.loadFromOBO("GO", cv + "goslim_goa.obo");
  // A lower bound rather than an exact number, so the check leaves room for additional terms.
  EXPECT_GT(vocabulary.getTerms().size(), 13000u);

  const auto& tic = vocabulary.getTerm("MS:1000285");
  EXPECT_EQ(tic.name, "total ion current");
  EXPECT_EQ(tic.xref_type, ControlledVocabulary::CVTerm::XSD_DECIMAL);
  // The possible child comes first, the parent second. The next line swaps them and must give the
  // opposite answer.
  EXPECT_TRUE(vocabulary.isChildOf("MS:1000449", "MS:1000031")) << "LTQ Orbitrap is an instrument model";
  EXPECT_FALSE(vocabulary.isChildOf("MS:1000031", "MS:1000449"));
  EXPECT_EQ(vocabulary.getTerm("MS:1000016").units.count("UO:0000010"), 1u);
  // More than one term has this name, so the lookup has to choose.
  EXPECT_EQ(vocabulary.getTermByName("second").id, "UO:0000010") << "not the obsolete MS:1000039";
  EXPECT_TRUE(vocabulary.exists("BTO:0000131"));
  EXPECT_TRUE(vocabulary.exists("GO:0005634"));
  std::set<String> arrays;
  vocabulary.getAllChildTerms(arrays, "MS:1000513");
  EXPECT_TRUE(arrays.count("MS:1000514") && arrays.count("MS:1000516"));

  CVMappings rules;
  CVMappingFile().load(cv + "ms-mapping.xml", rules, false);
  EXPECT_EQ(rules.getMappingRules().size(), 34u);  // one more is commented out
  EXPECT_TRUE(rules.hasCVReference("UO"));
  // The validator needs both the rules and the vocabulary. The two checks below use the same term
  // and differ only in the path, so the mapping rules decide the result.
  Internal::MzMLValidator validator(rules, vocabulary);
  Internal::SemanticValidator::CVTerm model;
  model.accession = "MS:1000449";
  EXPECT_TRUE(validator.locateTerm("/mzML/instrumentConfigurationList/instrumentConfiguration/cvParam/@accession", model));
  EXPECT_FALSE(validator.locateTerm("/mzML/run/cvParam/@accession", model));
}

TEST(Vocabulary, StoreWithTheFullFilesOnTheDataPath)
{
  TARVEX_SHARED_FILE(cv, "cv");
  const char* previous = std::getenv("TARVEX_DATA_PATH");
  // Copied now because setenv() may invalidate the string that getenv() returned. After that,
  // `previous` is only tested for null.
  std::string saved = previous ? previous : "";
  // The published files are named as the handler looks them up, below CV/ and MAPPING/.
  TempDirectory folder;
  std::filesystem::create_directories(folder.file("CV"));
  std::filesystem::create_directories(folder.file("MAPPING"));
  for (const char* name : {"psi-ms.obo", "quality.obo", "unit.obo", "brenda.obo", "goslim_goa.obo"})
  {
    // A relative link target would be resolved from the folder of the link, so `cv` has to be an
    // absolute path.
    std::filesystem::create_symlink(cv + "/" + name, folder.file(std::string("CV/") + name));
  }
  std::filesystem::create_symlink(cv + "/ms-mapping.xml", folder.file("MAPPING/ms-mapping.xml"));
  ::setenv("TARVEX_DATA_PATH", folder.path().c_str(), 1);

  PeakMap map = makeRealisticMap(2, 3);
  // Known as a term in the vocabulary, so it must be written with its accession instead of as a
  // user parameter.
  map.getInstrument().setMetaValue("instrument serial number", "SN-1");
  std::string text = storeToString(map);
  expectSchemaValid(text);
  EXPECT_NE(text.find("accession=\"MS:1000529\" name=\"instrument serial number\" value=\"SN-1\""), std::string::npos);

  // The null test tells an unset variable from an empty one: the first is removed again, the
  // second is set back to an empty string. Tests that run later in this process see the same
  // environment as before.
  if (previous) ::setenv("TARVEX_DATA_PATH", saved.c_str(), 1);
  else ::unsetenv("TARVEX_DATA_PATH");
}

TEST(Vocabulary, MissingFilesGiveClearErrors)
{
  ControlledVocabulary vocabulary;
  // try and catch instead of EXPECT_THROW, because the message must name the missing file.
  try
  {
    vocabulary.loadFromOBO("MS", "/nonexistent/psi-ms.obo");
    FAIL() << "no exception";
  }
  catch (const Exception::FileNotFound& e)
  {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/psi-ms.obo"), std::string::npos);
  }
  TempDirectory folder;
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // loader opens the file. A header without any term counts as a parse error.
  std::ofstream(folder.file("empty.obo")) << "format-version: 1.2\n";
  EXPECT_THROW(vocabulary.loadFromOBO("X", folder.file("empty.obo")), Exception::ParseError);
  // Both elements stay open, so this is not well-formed XML.
  std::ofstream(folder.file("bad.xml")) << "<CvMapping><CvMappingRuleList>";
  CVMappings rules;
  EXPECT_THROW(CVMappingFile().load(folder.file("bad.xml"), rules), Exception::ParseError);
}

// Building the handler is enough to trigger the message; no document is read or written.
TEST(Vocabulary, InvalidVersionIsReportedOncePerHandler)
{
  MzMLFile file;
  file.setLogType(ProgressLogger::NONE);
  PeakMap map;
  // Capturing begins right before the constructor and ends right after it, so the log holds only
  // what the handler wrote. Two messages would fail just like none.
  testing::internal::CaptureStderr();
  Internal::MzMLHandler<PeakMap> handler(map, "x.mzML", "one.two", file);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(countOf(log, "MzMLHandler was initialized with an invalid version number: one.two"), 1u) << log;
}

TEST(Vocabulary, BrokenVocabularyOnTheDataPathNamesFileAndSetting)
{
  const char* previous = std::getenv("TARVEX_DATA_PATH");
  std::string saved = previous ? previous : "";
  TempDirectory folder;
  std::filesystem::create_directories(folder.file("CV"));
  // The only file placed in this folder, and one without terms, so the error has to point to it.
  std::ofstream(folder.file("CV/unit.obo")) << "format-version: 1.2\n";
  ::setenv("TARVEX_DATA_PATH", folder.path().c_str(), 1);
  MzMLFile file;
  PeakMap map;
  try
  {
    Internal::MzMLHandler<PeakMap> handler(map, "x.mzML", "1.1.0", file);
    // ADD_FAILURE() records the failure and goes on. FAIL() would return from the test here and
    // skip resetting the variable below.
    ADD_FAILURE() << "no exception";
  }
  catch (const Exception::ParseError& e)
  {
    EXPECT_NE(std::string(e.what()).find(folder.file("CV/unit.obo")), std::string::npos) << e.what();
    // The message must name the variable too, as it decides which folder the broken file was taken
    // from.
    EXPECT_NE(std::string(e.what()).find("TARVEX_DATA_PATH"), std::string::npos) << e.what();
  }
  if (previous) ::setenv("TARVEX_DATA_PATH", saved.c_str(), 1);
  else ::unsetenv("TARVEX_DATA_PATH");
}

// Every fixed term the writer emits carries the name the shipped PSI-MS vocabulary gives its
// accession, so that readers checking names against accessions accept the documents.
TEST(Vocabulary, FixedTermsCarryTheVocabularyNames)
{
  namespace W = Internal::MzMLEnumTerms;
  // Only the MS vocabulary is loaded, so each accession in the tables below has to belong to it.
  ControlledVocabulary vocabulary;
  vocabulary.loadFromOBO("MS", File::find("/CV/psi-ms.obo", {}));
  // `auto` lets one lambda take tables of different row types; a row needs no more than an
  // accession and a name.
  auto check = [&](const auto& table, const char* table_name) {
    for (const auto& row : table)
    {
      // Returns from the lambda only: the rest of this table is skipped, but the following tables
      // are still checked.
      ASSERT_TRUE(vocabulary.exists(row.accession)) << table_name << ": " << row.accession;
      EXPECT_EQ(vocabulary.getTerm(row.accession).name, row.name) << table_name << ": " << row.accession;
    }
  };
  // Tables are listed by hand, so a new one is covered only after a call for it is added here.
  check(W::scan_modes, "scan modes");
  check(W::chromatogram_types, "chromatogram types");
  check(W::activation_methods, "activation methods");
  check(W::processing_actions, "processing actions");
  check(W::sample_states, "sample states");
  check(W::ion_optics, "ion optics");
  check(W::inlet_types, "inlet types");
  check(W::ionization_methods, "ionization methods");
  check(W::analyzer_types, "analyzer types");
  check(W::reflectron_states, "reflectron states");
  check(W::acquisition_modes, "acquisition modes");
  check(W::detector_types, "detector types");
  check(W::spectrum_types, "spectrum types");
}
