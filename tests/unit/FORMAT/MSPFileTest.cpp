// MSP libraries: the shared NIST library counted independently, peptide masses against the
// library's own exact m/z, round trip, skipped entries and broken files.
#include "support/IdTestSupport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MSPFile.h>
#include <support/TempDirectory.h>

#include <boost/regex.hpp>

#include <fstream>
#include <map>

using namespace Tarvex;
namespace tt = Tarvex::Test;

namespace
{
  // Path of the library below the shared test data. RoundTrip also runs without the file, because
  // it writes a small library of its own when `tt::sharedFile` returns an empty string.
  const std::string nist_library = "data/id/nist-bsa_consensus.subset.msp";

  /// Counts read straight from the text: entries, peak lines, charges, modifications and the
  /// library's exact precursor m/z per entry.
  struct LibraryCounts
  {
    size_t entries = 0, peak_lines = 0, modifications = 0;
    // Number of entries for each charge, so {2: 5} would mean five entries at charge 2.
    std::map<int, size_t> charges;
    // One element per "Comment:" line, 0.0 where the line has no Mz_exact. The placeholder keeps
    // the indexes in step with the loaded spectra, provided each entry has exactly one such line.
    std::vector<double> exact_mz;
  };

  // Reads the text line by line with plain patterns and no call to MSPFile, so a mistake in the
  // loader cannot repeat itself in the expected numbers. A file that does not open gives zero
  // counts, which the fixed entry count in the first test turns into a failure.
  LibraryCounts countLibrary(const std::string& path)
  {
    LibraryCounts counts;
    std::ifstream in(path);
    // `name` wants an upper-case letter first and digits up to the line end, so "Name: PEPTIDEK/2"
    // counts with charge 2 while a lower-case name is passed over. The blank in front of Mods and
    // Mz_exact stops a match inside a longer key.
    const boost::regex name(R"(^Name: [A-Z][^/ ]*/(\d+)$)"), mods(R"( Mods=(\d+))"), exact(R"( Mz_exact=([0-9.]+))");
    boost::smatch match;
    for (std::string line; std::getline(in, line);)
    {
      if (boost::regex_search(line, match, name))
      {
        ++counts.entries;
        ++counts.charges[std::stoi(match[1])];
      }
      if (line.rfind("Comment:", 0) == 0)
      {
        // Only the number in front of the slash is added: "Mods=2/0,P,Acetyl/..." adds 2, however
        // many modifications follow.
        if (boost::regex_search(line, match, mods)) counts.modifications += std::stoul(match[1]);
        counts.exact_mz.push_back(boost::regex_search(line, match, exact) ? std::stod(match[1]) : 0.0);
      }
      // Peak lines are the ones that begin with a digit. The cast is needed because `isdigit` is
      // undefined for negative values, which a plain `char` above 0x7f can have.
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ++counts.peak_lines;
    }
    return counts;
  }

  // Terminal modifications are added separately because the loop over the residues does not see
  // them. The sum is what the Mods number of an entry is compared with.
  size_t modificationCount(const AASequence& sequence)
  {
    size_t count = (sequence.hasNTerminalModification() ? 1 : 0) + (sequence.hasCTerminalModification() ? 1 : 0);
    for (size_t i = 0; i < sequence.size(); ++i) count += sequence[i].isModified() ? 1 : 0;
    return count;
  }

  TEST(MSPFile, SharedLibraryLoadsWithTheCountedContent)
  {
    TARVEX_SHARED_FILE(path, nist_library);
    const LibraryCounts expected = countLibrary(path);
    // Pins the count to a fixed number, so an empty or shortened library cannot pass by being
    // counted and loaded equally short.
    ASSERT_EQ(expected.entries, 346u);

    std::vector<PeptideIdentification> ids;
    RichPeakMap library;
    MSPFile().load(path, ids, library);
    // Both sizes must hold before the loop, which uses one index for `library`, `ids` and
    // `expected.exact_mz`.
    ASSERT_EQ(library.size(), expected.entries);
    ASSERT_EQ(ids.size(), expected.entries);
    size_t peaks = 0, modifications = 0;
    std::map<int, size_t> charges;
    for (size_t i = 0; i < library.size(); ++i)
    {
      SCOPED_TRACE(ids[i].getHits()[0].getSequence().toString());
      peaks += library[i].size();
      const PeptideHit& hit = ids[i].getHits().at(0);
      ++charges[hit.getCharge()];
      modifications += modificationCount(hit.getSequence());
      // Fatal on purpose, as the next check reads the first precursor.
      ASSERT_EQ(library[i].getPrecursors().size(), 1u);
      EXPECT_EQ(library[i].getPrecursors()[0].getCharge(), hit.getCharge());
      EXPECT_EQ(library[i].getMSLevel(), 2u);
      // The identification points at its spectrum through this text, so it has to equal the native
      // ID exactly.
      EXPECT_EQ(ids[i].getMetaValue("spectrum_reference").toString(), library[i].getNativeID());
      // the library's exact m/z (four decimals) is NIST's own calculation of the modified peptide
      EXPECT_NEAR(hit.getSequence().getMZ(hit.getCharge()), expected.exact_mz[i], 1e-3);
    }
    EXPECT_EQ(peaks, expected.peak_lines);
    EXPECT_EQ(charges, expected.charges);
    EXPECT_EQ(modifications, expected.modifications);
    EXPECT_EQ(library[0].getMetaValue("Protein").toString(),
              "sp|P02769|ALBU_BOVIN Serum albumin precursor (Allergen Bos d 6) (BSA) - Bos taurus (Bovine).");
    EXPECT_EQ(library[0][3].getMetaValue(MSPFile::PEAK_ANNOTATION).toString(), "y4-17^2/-0.02,y4-18^2/0.48 2/2 0.1");
  }

  // The assertion on the sizes leaves only this helper when it fails, and it keeps the loop from
  // reading past the end of `b`.
  void expectSameLibrary(const RichPeakMap& a, const std::vector<PeptideIdentification>& a_ids, const RichPeakMap& b,
                         const std::vector<PeptideIdentification>& b_ids)
  {
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a_ids, b_ids);
    for (size_t i = 0; i < a.size(); ++i)
    {
      // The cast to the vector base compares the peaks alone and copies nothing. The settings get
      // their own check, so a failure tells which of the two differs.
      EXPECT_EQ(static_cast<const std::vector<RichPeak1D>&>(a[i]), static_cast<const std::vector<RichPeak1D>&>(b[i]));
      EXPECT_EQ(a[i].getSpectrumSettings(), b[i].getSpectrumSettings());
    }
  }

  TEST(MSPFile, RoundTrip)
  {
    tt::TempDirectory dir;
    std::string source = tt::sharedFile(nist_library);
    if (source.empty())
    {
      // The small entry covers an N-terminal modification, a quoted value with a blank, peaks
      // separated by tabs and by blanks, and one peak with and one without an annotation.
      source = dir.write("small.msp", "Name: PEPTIDEK/2\nComment: Parent=479.7 Mods=1/0,P,Acetyl Note=\"a b\"\n"
                                      "Num peaks: 2\n100.5\t10\t\"b2\"\n200.25 3.5\n\n");
    }
    std::vector<PeptideIdentification> ids, ids_again;
    RichPeakMap library, again;
    MSPFile().load(source, ids, library);
    // `load` returns the identifications in a vector beside the spectra, whereas `store` takes
    // them from the spectra, so they have to be attached first.
    for (size_t i = 0; i < library.size(); ++i) library[i].getPeptideIdentifications().push_back(ids[i]);
    const String stored = dir.file("stored.msp");
    MSPFile().store(stored, library);
    MSPFile().load(stored, ids_again, again);
    // Undoes the attachment, since `again` comes straight from a load and has its identifications
    // in `ids_again`. Without this step the two sides would not be in the same form.
    for (size_t i = 0; i < library.size(); ++i) library[i].getPeptideIdentifications().clear();
    expectSameLibrary(library, ids, again, ids_again);
  }

  /// A spectrum of one peak identified as `sequence` at `charge`, added to `library`.
  void addEntry(RichPeakMap& library, const String& sequence, int charge)
  {
    RichPeakMap::SpectrumType spectrum;
    PeptideIdentification id;
    // The sequence text has to parse, as it goes through `AASequence::fromString`. No precursor is
    // set on the spectrum, so a stored precursor m/z must come from sequence and charge.
    id.insertHit(PeptideHit(0.0, 1, charge, AASequence::fromString(sequence)));
    spectrum.getPeptideIdentifications().push_back(id);
    spectrum.push_back(RichPeak1D(101.0, 0.1f));
    library.addSpectrum(spectrum);
  }

  TEST(MSPFile, WritesModificationsOfEveryKind)
  {
    tt::TempDirectory dir;
    RichPeakMap library;
    addEntry(library, ".(Acetyl)Q(Gln->pyro-Glu)M(Oxidation)K[+3.25]R.(Amidated)", 2);
    // A reference into the library: adding another spectrum after this line could move the storage
    // and leave it dangling.
    const PeptideIdentification& id = library[0].getPeptideIdentifications()[0];
    library[0].back().setMetaValue(MSPFile::PEAK_ANNOTATION, "b2 \"y\"\t? 1/2");
    // The last two bytes are one UTF-8 character. The same letter as a single Latin-1 byte is
    // refused in the next test.
    library[0].setMetaValue("Note", "two words\tand caf\xc3\xa9");
    // A quote is accepted as long as the value has no blank; a value with both is one of the
    // refused cases below.
    library[0].setMetaValue("Tag", "a\"b");
    const String path = dir.file("mods.msp");
    MSPFile().store(path, library);
    std::vector<PeptideIdentification> ids;
    RichPeakMap loaded;
    MSPFile().load(path, ids, loaded);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].getHits()[0].getSequence(), id.getHits()[0].getSequence());
    // 0.1f has no exact binary value, so exact equality shows that enough digits were written to
    // get the same float back.
    EXPECT_EQ(loaded[0][0].getIntensity(), 0.1f);
    EXPECT_EQ(loaded[0][0].getMetaValue(MSPFile::PEAK_ANNOTATION), library[0][0].getMetaValue(MSPFile::PEAK_ANNOTATION));
    EXPECT_EQ(loaded[0].getMetaValue("Note"), library[0].getMetaValue("Note"));
    EXPECT_EQ(loaded[0].getMetaValue("Tag"), library[0].getMetaValue("Tag"));
    // `addEntry` sets no precursor, so the loaded value has to agree with the m/z computed from
    // the modified sequence at charge 2.
    EXPECT_NEAR(loaded[0].getPrecursors()[0].getMZ(), id.getHits()[0].getSequence().getMZ(2), 1e-9);
  }

  TEST(MSPFile, TextsALibraryCannotHoldFailTheStoreAndKeepTheOldFile)
  {
    struct Case
    {
      const char* name;
      const char* key;
      std::string value;
      const char* field; // as the message names it
    };
    // Each case carries one text the format has no way to write, with the part of the message that
    // must point to it. 0xe9 on its own is not valid UTF-8.
    const Case cases[] = {
        {"line break in a value", "Note", "two\nlines", "value of 'Note'"},
        {"blank and quote", "Note", "say \"hi\"", "value of 'Note'"},
        {"latin-1", "Protein", "caf\xe9", "value of 'Protein'"},
        {"blank in a key", "my note", "x", "key 'my note'"},
        {"control character in an annotation", MSPFile::PEAK_ANNOTATION, "b2\x07", "peak annotation"},
        {"line break in an annotation", MSPFile::PEAK_ANNOTATION, "b2\nsecond", "peak annotation"},
    };
    tt::TempDirectory dir;
    // The target exists beforehand and is shared by the cases, so even a store that fails halfway
    // through would show as changed content.
    const String path = dir.write("lib.msp", "previous content");
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      RichPeakMap library;
      addEntry(library, "PEPTIDEK", 2);
      // An annotation belongs to a peak, the other keys to the spectrum. Wrapping the key in
      // String compares text and not pointers.
      if (String(c.key) == MSPFile::PEAK_ANNOTATION)
        library[0].back().setMetaValue(c.key, c.value);
      else
        library[0].setMetaValue(c.key, c.value);
      try
      {
        MSPFile().store(path, library);
        ADD_FAILURE() << "stored";
      }
      catch (const Exception::UnableToCreateFile& e)
      {
        EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(String(e.what()).find(c.field), std::string::npos) << e.what();
      }
      EXPECT_EQ(tt::readFile(path), "previous content");
    }
  }

  TEST(MSPFile, HitsALibraryCannotHoldAreLeftOutWithAWarning)
  {
    tt::TempDirectory dir;
    RichPeakMap library;
    // Charge 101 is above the limit of 100, and PEPXK contains X, a residue without a mass. The
    // valid SAMPLER comes last, which shows that the store goes on after leaving entries out.
    for (const auto& [sequence, charge] : {std::pair{"PEPTIDEK", 101}, std::pair{"PEPXK", 2}, std::pair{"SAMPLER", 2}})
      addEntry(library, sequence, charge);
    // Capturing has to begin before the store and is ended by `GetCapturedStderr`; what is written
    // outside that span is not in `warnings`.
    testing::internal::CaptureStderr();
    const String path = dir.file("lib.msp");
    MSPFile().store(path, library);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("'PEPTIDEK' of spectrum 0 has the charge 101"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("'PEPXK' of spectrum 1"), std::string::npos) << warnings;
    std::vector<PeptideIdentification> ids;
    RichPeakMap loaded;
    MSPFile().load(path, ids, loaded);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].getHits()[0].getSequence().toString(), "SAMPLER");
  }

  TEST(MSPFile, SkipsEntriesThatAreNoPeptidesAndReadsCRLF)
  {
    tt::TempDirectory dir;
    const String path = dir.write("mixed.msp", "Name: Cluster_1 NS=3 Ch=2\r\nComments: Consensus RT=9\r\nNum peaks: 1\r\n"
                                               "101.1\t3\t\"3 3\"\r\n\r\nName: pepk/2\r\nNum peaks: 0\r\n\r\n"
                                               "Name: SAM(O)PLER/2\r\nMW: 803.4\r\nComment: Parent=402.7\r\n"
                                               "Num peaks: 1\r\n101.1 3\r\n\r\nName: PEPK/101\r\nNum peaks: 0\r\n");
    testing::internal::CaptureStderr();
    std::vector<PeptideIdentification> ids;
    RichPeakMap library;
    MSPFile().load(path, ids, library);
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(ids[0].getHits()[0].getSequence().toString(), "SAM(Oxidation)PLER");
    // The precursor is the Parent value from the comment, not one derived from MW or the sequence.
    // It stands directly before a carriage return, which must not become part of the number.
    EXPECT_EQ(library[0].getPrecursors()[0].getMZ(), 402.7);
    EXPECT_EQ(library[0][0].getMZ(), 101.1);
    EXPECT_NE(warnings.find("(line 1)"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("(line 6)"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Cluster_1"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("(line 15): the entry 'PEPK/101' has a charge beyond 0 to 100"), std::string::npos) << warnings;

    TARVEX_SHARED_FILE(shared, "data/id/broad_tcga_nonphospho_consensus_rec.head.msp");
    testing::internal::CaptureStderr();
    // `ids` and `library` still hold the entry from the first load, so finding them empty also
    // shows that a load replaces earlier content.
    MSPFile().load(shared, ids, library);
    const std::string broad = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(library.empty() && ids.empty());
    EXPECT_EQ(std::count(broad.begin(), broad.end(), '\n'), 20);
  }

  // Old Mac line ends are line ends; a name that is no peptide is shown shortened.
  TEST(MSPFile, ReadsCarriageReturnLinesAndShortensLongNamesInWarnings)
  {
    tt::TempDirectory dir;
    const String entry = "Name: SAMPLER/2\rComment: Parent=402.7\rNum peaks: 2\r101.1\t3\t\"b2\"\r202.2\t4\r\r";
    const String path = dir.write("cr.msp", entry + "Name: " + String(5000, 'x') + "\rNum peaks: 0\r\r" + entry);
    testing::internal::CaptureStderr();
    std::vector<PeptideIdentification> ids;
    RichPeakMap library;
    MSPFile().load(path, ids, library);
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_EQ(library.size(), 2u);
    EXPECT_EQ(library[1].size(), 2u);
    EXPECT_EQ(library[1][0].getMetaValue(MSPFile::PEAK_ANNOTATION).toString(), "b2");
    EXPECT_NE(warnings.find("(line 7)"), std::string::npos) << warnings;
    // The rejected name alone has 5000 characters, so staying below 300 for the whole output
    // proves that it was cut.
    EXPECT_LT(warnings.size(), 300u) << warnings;
  }

  TEST(MSPFile, ALineBeyondTheBoundIsAParseErrorNamingFileAndLine)
  {
    tt::TempDirectory dir;
    // 2 << 20 is 2,097,152 characters, twice the limit of 1 MiB, and the long line is the second
    // one, as the expected message says.
    const String path = dir.write("long.msp", "Name: PEPK/1\nComment: " + String(2 << 20, 'c') + "\nNum peaks: 0\n");
    std::vector<PeptideIdentification> ids;
    RichPeakMap library;
    try
    {
      MSPFile().load(path, ids, library);
      ADD_FAILURE() << "loaded";
    }
    catch (const Exception::ParseError& e)
    {
      EXPECT_EQ(String(e.what()), "the file '" + path + "', line 2: a line longer than 1 MiB");
    }
  }

  TEST(MSPFile, BrokenEntriesGiveAParseErrorNamingFileAndLine)
  {
    // The Mods cases differ in one detail each for the four residues of PEPK: position 0 is P and
    // not C, two modifications are announced but one given, position 9 is past the end, and
    // position 3 is right but the name is unknown. "no peak count" meets the next Name before a
    // peak count, while "header ends" meets the end of the file.
    const std::pair<const char*, std::string> cases[] = {
        {"too few peaks", "Name: PEPK/1\nNum peaks: 3\n100 1\n"},
        {"bad peak", "Name: PEPK/1\nNum peaks: 1\n100 high\n"},
        {"bad count", "Name: PEPK/1\nNum peaks: many\n"},
        {"mods mismatch", "Name: PEPK/1\nComment: Mods=1/0,C,Carbamidomethyl\nNum peaks: 0\n"},
        {"mods count", "Name: PEPK/1\nComment: Mods=2/0,P,Acetyl\nNum peaks: 0\n"},
        {"mods past the end", "Name: PEPK/1\nComment: Mods=1/9,K,Acetyl\nNum peaks: 0\n"},
        {"unknown modification", "Name: PEPK/1\nComment: Mods=1/3,K,Sparkle\nNum peaks: 0\n"},
        {"bad parent", "Name: PEPK/1\nComment: Parent=abc\nNum peaks: 0\n"},
        {"unclosed quote", "Name: PEPK/1\nComment: Protein=\"abc\nNum peaks: 0\n"},
        {"no peak count", "Name: PEPK/1\nComment: Parent=100\nName: PEPR/1\nNum peaks: 0\n"},
        {"header ends", "Name: PEPK/1\nComment: Parent=100\n"},
        {"no name", "Num peaks: 1\n100 1\n"},
        {"unknown name tag", "Name: PEPK(Q)/1\nNum peaks: 0\n"},
        {"latin-1 byte", "Name: PEPK/1\nComment: Protein=\"caf\xe9\"\nNum peaks: 0\n"},
        {"control character", "Name: PEPK/1\nComment: Note=\x1b[31m\nNum peaks: 0\n"},
        {"no mass and no precursor", "Name: PEPXK/1\nNum peaks: 0\n"},
    };
    tt::TempDirectory dir;
    for (const auto& [name, content] : cases)
    {
      SCOPED_TRACE(name);
      const String path = dir.write(String(name).substitute(" ", "_") + ".msp", content);
      // Both outputs start with one element, so the size checks after the exception show that a
      // failed load neither clears nor extends them.
      std::vector<PeptideIdentification> ids(1);
      RichPeakMap library;
    library.resize(1);
      try
      {
        MSPFile().load(path, ids, library);
        ADD_FAILURE() << "loaded";
      }
      catch (const Exception::ParseError& e)
      {
        EXPECT_NE(String(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(String(e.what()).find("(line "), std::string::npos) << e.what();
      }
      EXPECT_EQ(ids.size(), 1u);
      EXPECT_EQ(library.size(), 1u);
    }
  }
}
