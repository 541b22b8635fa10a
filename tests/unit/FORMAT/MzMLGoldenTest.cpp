// Exact text of the forms the writer pins: the empty map, a spectrum with arrays, a
// chromatogram without points, and renumbered ids. Regenerate a golden file with
// MZML_WRITER_REGENERATE=1 after a deliberate change, and review the difference.
#include "support/MzMLWriterSupport.h"

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  const std::filesystem::path golden_dir = std::filesystem::path(TARVEX_TEST_DATA) / "mzml_writer";

  // Compares the text with the stored file and, for whole documents, checks it against the schema
  // as well. When the variable is set, the file is written first and then compared with the text
  // it was made from, so such a run accepts the current output.
  void expectGolden(const std::string& text, const std::string& name)
  {
    const std::filesystem::path path = golden_dir / name;
    // Only the presence of the variable counts; a value such as 0 regenerates the files too.
    if (std::getenv("MZML_WRITER_REGENERATE") != nullptr)
    {
      std::filesystem::create_directories(golden_dir);
      // Binary mode keeps the line ends as the writer made them. The unnamed stream is closed at
      // the end of this statement, so the read below sees the complete file.
      std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, readFile(path.string())) << "golden file " << path;
    // A cut-out piece such as the chromatogram list is not a document of its own and cannot be
    // validated.
    if (text.find("<mzML") != std::string::npos) expectSchemaValid(text);
  }

  // The golden files depend on every value set here, so any change to this map calls for new ones.
  PeakMap oneSpectrumMap()
  {
    PeakMap map;
    PeakMap::SpectrumType spectrum;
    spectrum.setNativeID("scan=17");
    spectrum.setRT(12.5);
    spectrum.setMSLevel(1);
    spectrum.setType(SpectrumSettings::CENTROID);
    spectrum.getInstrumentSettings().setScanMode(InstrumentSettings::MASSSPECTRUM);
    spectrum.getInstrumentSettings().setPolarity(IonSource::POSITIVE);
    spectrum.push_back(Peak1D(0.1, 1.5f));
    spectrum.push_back(Peak1D(2.25, 300.0f));
    spectrum.push_back(Peak1D(17.0, 0.0f));
    FloatDataArray widths;
    widths.setName("FWHM");
    // One width per peak: the array runs parallel to the three peaks above.
    widths.assign({0.5f, 1.0f, 2.0f});
    spectrum.getFloatDataArrays().push_back(widths);
    map.addSpectrum(spectrum);
    return map;
  }
}

TEST(MzMLWriterGolden, EmptyMap)
{
  PeakMap map;
  std::string plain = storeToString(map, plainOptions());
  expectGolden(plain, "empty.mzML");
  // An index lists at least one element (schema), so an empty map stays plain.
  PeakFileOptions indexed;
  indexed.setWriteIndex(true);
  EXPECT_EQ(storeToString(map, indexed), plain);
}

TEST(MzMLWriterGolden, SpectrumWithArrays)
{
  expectGolden(storeToString(oneSpectrumMap(), plainOptions()), "one_spectrum.mzML");
}

TEST(MzMLWriterGolden, SpectrumWithArraysIndexed)
{
  // Only the compression is set; whether an index is written is left to the default of the
  // options.
  PeakFileOptions options;
  options.setCompression(true);
  expectGolden(storeToString(oneSpectrumMap(), options), "one_spectrum_indexed_zlib.mzML");
}

TEST(MzMLWriterGolden, ChromatogramWithoutPoints)
{
  PeakMap map;
  PeakMap::ChromatogramType chromatogram;
  chromatogram.setNativeID("TIC");
  chromatogram.setChromatogramType(ChromatogramSettings::TOTAL_ION_CURRENT_CHROMATOGRAM);
  map.addChromatogram(chromatogram);
  std::string text = storeToString(map, plainOptions());
  std::size_t start = text.find("<chromatogramList");
  // Without the list, `start` would be npos and substr below would throw instead of giving a clear
  // failure.
  ASSERT_NE(start, std::string::npos);
  // The piece runs from the start tag up to, but not including, the closing tag, so the golden
  // file does not depend on the rest of the document.
  expectGolden(text.substr(start, text.find("</chromatogramList>") - start), "empty_chromatogram.txt");
}

TEST(MzMLWriterGolden, BadNativeIdsRenumberAllSpectra)
{
  PeakMap map;
  // Only "42" lacks the '=' of a key=value id, yet all three are replaced by numbers from zero:
  // "scan=1" becomes "spectrum=0", "42" becomes "spectrum=1" and "scan=3" becomes "spectrum=2".
  for (const char* id : {"scan=1", "42", "scan=3"})
  {
    PeakMap::SpectrumType spectrum;
    spectrum.setNativeID(id);
    map.addSpectrum(spectrum);
  }
  testing::internal::CaptureStderr();
  std::string text = storeToString(map, plainOptions());
  std::string log = testing::internal::GetCapturedStderr();
  expectSchemaValid(text);
  EXPECT_NE(text.find("<spectrum id=\"spectrum=0\" index=\"0\""), std::string::npos);
  EXPECT_NE(text.find("<spectrum id=\"spectrum=1\" index=\"1\""), std::string::npos);
  EXPECT_NE(text.find("<spectrum id=\"spectrum=2\" index=\"2\""), std::string::npos);
  // The old id must not survive anywhere in the document, so that nothing refers to a spectrum
  // that no longer bears it.
  EXPECT_EQ(text.find("scan=1"), std::string::npos);
  const std::string warning = "Invalid native IDs detected. Using spectrum identifier nativeID format "
                              "(spectrum=xsd:nonNegativeInteger) for all spectra.";
  ASSERT_NE(log.find(warning), std::string::npos) << log;
  // The first and the last occurrence are at the same place only if the warning appears once.
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << "reported once";

  // Ids that all hold '=' are kept as they are.
  map[1].setNativeID("index=2");
  text = storeToString(map, plainOptions());
  EXPECT_NE(text.find("<spectrum id=\"index=2\" index=\"1\""), std::string::npos);
}

TEST(MzMLWriterGolden, DuplicateIdsRenumberAllSpectra)
{
  PeakMap map;
  // Each id is well formed, so only the repetition can cause the renumbering. Two ids are
  // repeated, to show that the first duplicate alone is reported.
  for (const char* id : {"scan=1", "scan=2", "scan=1", "scan=2"})
  {
    PeakMap::SpectrumType spectrum;
    spectrum.setNativeID(id);
    map.addSpectrum(spectrum);
  }
  testing::internal::CaptureStderr();
  const std::string text = storeToString(map);
  const std::string log = testing::internal::GetCapturedStderr();
  expectSchemaValid(text);
  for (int i = 0; i < 4; ++i)
  {
    const std::string id = "spectrum=" + std::to_string(i);
    EXPECT_NE(text.find("<spectrum id=\"" + id + "\" index=\"" + std::to_string(i) + "\""), std::string::npos);
    // An offset that still named "scan=1" would point to an id the document does not contain.
    EXPECT_NE(text.find("<offset idRef=\"" + id + "\""), std::string::npos) << "the index uses the written ids";
  }
  const std::string warning = "Duplicate spectrum ID 'scan=1' detected.";
  ASSERT_NE(log.find(warning), std::string::npos) << log;
  // The search text leaves out the id, so a second warning about 'scan=2' would be noticed too.
  EXPECT_EQ(log.find("Duplicate spectrum ID"), log.rfind("Duplicate spectrum ID")) << "reported once";
}
