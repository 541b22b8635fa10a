// Broken identification files from the regression folders tests/data/idxml_malformed/ and
// tests/data/mzidentml_malformed/: names starting "ok_" must load; every other file must give a
// ParseError naming the file and the fault its table entry names.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace Tarvex;
using ::testing::HasSubstr;

namespace
{
  using Expectations = std::map<std::string, std::string>;

  // Folder and table are compared in both directions: a file without an entry stops the run, and
  // an entry without a file shows up in the final count. An empty text in the table, not the "ok_"
  // prefix of the name, decides that a file must load. Any other text is searched for inside the
  // message, so an entry may start mid-sentence or include the position. The return type has to
  // stay void, because the ASSERT macros leave the function with a plain return.
  template <typename Load>
  void checkFolder(const char* folder_name, const Expectations& expected, Load&& load)
  {
    const std::filesystem::path folder = std::filesystem::path(TARVEX_TEST_DATA) / folder_name;
    // directory_iterator throws on a missing folder; stopping here gives an ordinary test failure
    // instead.
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
      const std::string name = entry.path().filename().string();
      const std::string path = entry.path().string();
      SCOPED_TRACE(name);
      const auto message = expected.find(name);
      // This has to be an ASSERT, since message is dereferenced below and end() must not be. It
      // also ends the whole folder check, so files listed after an unknown one are not tried.
      ASSERT_NE(message, expected.end()) << "a regression file without an entry in the table";
      // Each list starts with one entry so that a change is visible: a load that appends would
      // leave two peptides on success, and a failing load that had already cleared or extended a
      // list would miss the size of 1 in the handler.
      std::vector<ProteinIdentification> proteins(1);
      std::vector<PeptideIdentification> peptides(1);
      try
      {
        // Only ParseError is handled below. An exception of another type leaves checkFolder and
        // fails the test, with the remaining files unvisited.
        load(path, proteins, peptides);
        EXPECT_TRUE(message->second.empty()) << "loaded, but should fail with: " << message->second;
        // Every file that loads must hold exactly one peptide identification, so a new "ok_" file
        // has to follow that as well.
        EXPECT_EQ(peptides.size(), 1u);
      }
      catch (const Exception::ParseError& error)
      {
        // The substring check below cannot notice an "ok_" file that fails, because an empty text
        // is found in every message. This line catches that case.
        EXPECT_FALSE(message->second.empty()) << error.what();
        EXPECT_THAT(error.what(), HasSubstr(path));
        EXPECT_THAT(error.what(), HasSubstr(message->second));
        // the lists stay as they were
        EXPECT_EQ(proteins.size(), 1u);
        EXPECT_EQ(peptides.size(), 1u);
      }
      // Reached after a load and after a ParseError alike, even when an EXPECT has failed, so the
      // count reflects files visited and not files that passed.
      ++checked;
    }
    // File names within a folder are unique and each one visited was found in the table, so equal
    // counts mean that no entry is left over. With 16 entries and 15 files this compares 15 with
    // 16 and fails.
    EXPECT_EQ(checked, expected.size()) << "a table entry without its file";
  }
}

TEST(IdXMLFile, RegressionFiles)
{
  // Most numbers sit one step past a limit: 2147483648 and -2147483649 just miss a signed 32-bit
  // integer, and 9223372036854775808 is 2^63, one too many for 64 bits. The charge has two limits
  // with separate messages: 2147483648 is no 32-bit integer at all, while 101 is one but lies
  // outside -100 to 100. In long_bad_value the quotes enclose exactly 100 characters and the dots,
  // which pins where a long value is cut.
  const Expectations expected = {
      {"ok_minimal.idXML", ""},
      {"ok_nan_and_infinity.idXML", ""},
      {"misplaced_peptide_hit.idXML", "(line 5, column 48): the element 'PeptideHit' is not allowed inside 'IdentificationRun'"},
      {"misplaced_item.idXML", "the element 'Item' is not allowed inside 'PeptideIdentification'"},
      {"nested_root.idXML", "the element 'IdXML' is not allowed inside 'IdXML'"},
      {"unknown_element.idXML", "the element 'Spectrum' does not belong to an idXML document"},
      {"score_above_double.idXML", "the attribute 'score' of element 'PeptideHit' is not a number: '1e400'"},
      {"rt_below_double.idXML", "the attribute 'RT' of element 'PeptideIdentification' is not a number: '-1e400'"},
      {"charge_beyond_int.idXML", "the attribute 'charge' of element 'PeptideHit' is not a 32-bit integer: '2147483648'"},
      {"charge_beyond_range.idXML", "the attribute 'charge' of element 'PeptideHit' is not a 32-bit integer from -100 to 100: '101'"},
      {"start_beyond_int.idXML", "'start' of element 'PeptideEvidence' is not a 32-bit integer: '-2147483649'"},
      {"negative_rank.idXML", "'rank' of element 'PeptideHit' is not a 32-bit unsigned number: '-1'"},
      {"not_a_truth_value.idXML", "'fragment_mass_tolerance_ppm' of element 'SearchParameters' is not a truth value: 'no'"},
      {"long_bad_value.idXML", "is not a number: '" + std::string(100, 'x') + "...'"},
      {"int_param_beyond_64_bits.idXML", "'value' of element 'UserParam' is not a 64-bit integer: '9223372036854775808'"},
      {"int_list_item_beyond_int.idXML", "'value' of element 'Item' is not a 32-bit integer: '2147483648'"},
  };
  // A new IdXMLFile for every call keeps a failed load from influencing the next file.
  checkFolder("idxml_malformed", expected, [](const String& path, auto& proteins, auto& peptides) {
    IdXMLFile().load(path, proteins, peptides);
  });
}

TEST(MzIdentMLFile, RegressionFiles)
{
  // The element argument brings the opening quote and the id, and the closing quote is added here.
  // dangling("PeptideEvidence 'PE", "peptide_ref", "PEP9") gives "PeptideEvidence 'PE' has the
  // peptide_ref 'PEP9', which names nothing in the document".
  auto dangling = [](const std::string& element, const std::string& attribute, const std::string& ref) {
    return element + "' has the " + attribute + " '" + ref + "', which names nothing in the document";
  };
  // Unlike idXML, an element unknown to the format is accepted below the root, while a known one
  // in the wrong place is an error. For 'start', -2147483648 fits 32 bits and fails on the range
  // from 0, whereas 2147483648 does not fit and gets the message without a range. A name in
  // brackets, as in "spectraData_ref (InputSpectra)", tells a reference held by a child element
  // from the attribute of the same name on the element itself.
  const Expectations expected = {
      {"ok_minimal.mzid", ""},
      {"ok_nan_and_infinity.mzid", ""},
      {"ok_unknown_elements.mzid", ""},
      {"not_mzidentml_root.mzid", "not an mzIdentML document: the root element is 'MzIdentMLX'"},
      {"misplaced_item.mzid", "the element 'SpectrumIdentificationItem' is not allowed inside 'SpectrumIdentificationList'"},
      {"misplaced_peptide.mzid", "(line 17, column 24): the element 'Peptide' is not allowed inside 'AnalysisCollection'"},
      {"misplaced_cvparam.mzid", "the element 'cvParam' is not allowed inside 'SequenceCollection'"},
      {"dangling_dbsequence_ref.mzid", dangling("PeptideEvidence 'PE", "dBSequence_ref", "DBS9")},
      {"dangling_evidence_peptide_ref.mzid", dangling("PeptideEvidence 'PE", "peptide_ref", "PEP9")},
      {"dangling_item_peptide_ref.mzid", dangling("SpectrumIdentificationItem 'SII", "peptide_ref", "PEP9")},
      {"dangling_peptide_evidence_ref.mzid", dangling("SpectrumIdentificationItem 'SII", "peptideEvidence_ref", "PE9")},
      {"dangling_protocol_ref.mzid", dangling("SpectrumIdentification 'SI", "spectrumIdentificationProtocol_ref", "SIP9")},
      {"dangling_list_ref.mzid", dangling("SpectrumIdentification 'SI", "spectrumIdentificationList_ref", "SIL9")},
      {"dangling_software_ref.mzid", dangling("SpectrumIdentificationProtocol 'SIP", "analysisSoftware_ref", "AS9")},
      {"dangling_input_spectra_ref.mzid", dangling("SpectrumIdentification 'SI", "spectraData_ref (InputSpectra)", "SD9")},
      {"dangling_result_spectra_ref.mzid", dangling("SpectrumIdentificationResult 'SIR", "spectraData_ref", "SD9")},
      {"dangling_search_database_ref.mzid",
       dangling("SpectrumIdentification 'SI", "searchDatabase_ref (SearchDatabaseRef)", "SDB9")},
      {"dangling_sequence_database_ref.mzid", dangling("DBSequence 'DBS", "searchDatabase_ref", "SDB9")},
      {"start_int_min.mzid",
       "the attribute 'start' of element 'PeptideEvidence' is not a 32-bit integer from 0 to 2147483647: '-2147483648'"},
      {"start_beyond_int.mzid", "'start' of element 'PeptideEvidence' is not a 32-bit integer: '2147483648'"},
      {"charge_beyond_int.mzid",
       "'chargeState' of element 'SpectrumIdentificationItem' is not a 32-bit integer: '2147483648'"},
      {"charge_beyond_range.mzid",
       "'chargeState' of element 'SpectrumIdentificationItem' is not a 32-bit integer from -100 to 100: '-101'"},
      {"param_above_double.mzid", "(line 42, column 72): the attribute 'value' of element 'userParam' is not a number: '1e400'"},
      {"substitution_mismatch.mzid", "the Peptide 'PEP' has a substitution of 'D' at location 3, where its sequence holds 'P'"},
      {"mz_above_double.mzid", "'experimentalMassToCharge' of element 'SpectrumIdentificationItem' is not a number: '1e400'"},
      {"score_below_double.mzid", "(line 40, column 98): the attribute 'value' of element 'cvParam' is not a number: '-1e400'"},
      {"not_a_truth_value.mzid", "'fixedMod' of element 'SearchModification' is not a truth value: 'maybe'"},
      {"threshold_not_a_number.mzid",
       "the SpectrumIdentificationResult 'SIR' has the significance threshold 'high', which is not a number"},
      {"threshold_without_value.mzid",
       "(line 42, column 71): the attribute 'value' of element 'userParam' is not a number: ''"},
  };
  checkFolder("mzidentml_malformed", expected, [](const String& path, auto& proteins, auto& peptides) {
    MzIdentMLFile().load(path, proteins, peptides);
  });
}
