// The element structure the writer derives from the map: components, processing and
// software references, scan lists, precursors, parameters. Every document also passes the
// schema.
#include "support/MzMLWriterSupport.h"

#include <Tarvex/CONCEPT/ThreadCount.h>

#include <boost/regex.hpp>

#include <set>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  // Peaks lie at m/z 1, 2, 3 and so on, all with intensity 10. With `peaks` set to 0 the spectrum
  // has an id but no data.
  PeakMap::SpectrumType spectrumWithPeaks(const String& id, std::size_t peaks = 2)
  {
    PeakMap::SpectrumType spectrum;
    spectrum.setNativeID(id);
    for (std::size_t i = 0; i < peaks; ++i) spectrum.push_back(Peak1D(1.0 + i, 10.0f));
    return spectrum;
  }

  // Tests that go through this function get the schema check with every document, also when they
  // store the same map again after a change.
  std::string store(const PeakMap& map, const PeakFileOptions& options = plainOptions())
  {
    std::string text = storeToString(map, options);
    expectSchemaValid(text);
    return text;
  }

  /// The first group of every match of `pattern`.
  std::set<std::string> captures(const std::string& text, const std::string& pattern)
  {
    // A set merges repeated values: three spectra with the same reference give one entry. Tests
    // that care about the number of occurrences use countOf instead.
    std::set<std::string> values;
    const boost::regex expression(pattern);
    for (auto it = boost::sregex_iterator(text.begin(), text.end(), expression); it != boost::sregex_iterator(); ++it)
    {
      values.insert((*it)[1].str());
    }
    return values;
  }

  // The leading space ties the match to the start of the attribute name, so the tail of a longer
  // name can't match.
  std::set<std::string> attributeValues(const std::string& text, const std::string& attribute)
  {
    return captures(text, " " + attribute + "=\"([^\"]*)\"");
  }

  // Finds the element only if id is its first attribute. Since " id=" must follow the name
  // directly, "dataProcessing" does not match the start of a dataProcessingList.
  std::set<std::string> elementIds(const std::string& text, const std::string& element)
  {
    return captures(text, "<" + element + " id=\"([^\"]*)\"");
  }
}

// As soon as one component exists, each missing kind is filled up with one invented component. The
// expected count is therefore the sum over the kinds of their number, but at least 1 each: 0
// sources, 2 analyzers and 1 detector give 1 + 2 + 1 = 4.
TEST(MzMLWriterStructure, ComponentListAlwaysHoldsEveryKind)
{
  struct Case
  {
    int sources, analyzers, detectors;
    int count;  // -1: no componentList
    // Number of kinds that are missing although the list is written; such components are
    // recognized by order="1234".
    int invented;
  };
  for (const Case& c : {Case{0, 0, 0, -1, 0}, Case{1, 0, 0, 3, 2}, Case{2, 0, 0, 4, 2}, Case{3, 0, 0, 5, 2},
                        Case{1, 1, 1, 3, 0}, Case{0, 2, 1, 4, 1}})
  {
    // Names the failing case by its three numbers, such as 021 for the last one.
    SCOPED_TRACE(testing::Message() << c.sources << c.analyzers << c.detectors);
    PeakMap map;
    Instrument& instrument = map.getInstrument();
    // resize() adds default components, so nothing but their number differs between the cases.
    instrument.getIonSources().resize(c.sources);
    instrument.getMassAnalyzers().resize(c.analyzers);
    instrument.getIonDetectors().resize(c.detectors);
    std::string text = store(map);
    if (c.count < 0)
    {
      EXPECT_EQ(text.find("<componentList"), std::string::npos);
      continue;
    }
    EXPECT_NE(text.find("<componentList count=\"" + std::to_string(c.count) + "\">"), std::string::npos);
    EXPECT_EQ(countOf(text, "order=\"1234\""), static_cast<std::size_t>(c.invented));
  }
}

// Enum values and the instrument name must come out as vocabulary terms. The name is tried twice:
// once as a known model, once as free text.
TEST(MzMLWriterStructure, InstrumentModelAndComponentTerms)
{
  PeakMap map;
  Instrument& instrument = map.getInstrument();
  instrument.setName("LTQ Orbitrap");
  instrument.setIonOptics(Instrument::REFLECTRON);
  IonSource source;
  source.setIonizationMethod(IonSource::FI);
  instrument.getIonSources().push_back(source);
  MassAnalyzer analyzer;
  analyzer.setType(MassAnalyzer::ORBITRAP);
  analyzer.setReflectronState(MassAnalyzer::OFF);
  instrument.getMassAnalyzers().push_back(analyzer);
  std::string text = store(map);
  EXPECT_NE(text.find("accession=\"MS:1000449\" name=\"LTQ Orbitrap\""), std::string::npos);
  // The closing quote matters: it keeps this term of the ion optics apart from "reflectron off",
  // which comes from the analyzer.
  EXPECT_NE(text.find("name=\"reflectron\""), std::string::npos);
  EXPECT_NE(text.find("name=\"field ionization\""), std::string::npos);
  EXPECT_NE(text.find("name=\"orbitrap\""), std::string::npos);
  EXPECT_NE(text.find("name=\"reflectron off\""), std::string::npos);
  EXPECT_NE(text.find("name=\"accuracy\" value=\"0\""), std::string::npos) << "zero values are written";

  // A name that is no known model falls back to the general term "instrument model".
  instrument.setName("home-built drift tube");
  text = store(map);
  EXPECT_NE(text.find("accession=\"MS:1000031\" name=\"instrument model\""), std::string::npos);
}

// Collects the ids of the written elements and the values of the referring attributes, then looks
// up each reference among the ids. The map has to contain processing in many places, or the loops
// have little to check.
TEST(MzMLWriterStructure, EveryReferenceNamesAWrittenElement)
{
  PeakMap map = makeRealisticMap(60, 20);
  // Extra arrays with processing on a chromatogram and on integer and string arrays.
  map.getChromatograms()[0].getIntegerDataArrays().resize(1);
  // Needs at least one processing record on the first spectrum of the generated map.
  map.getChromatograms()[0].getIntegerDataArrays()[0].getDataProcessing().push_back(map[0].getDataProcessing()[0]);
  // One value per chromatogram point, so the array is as long as the chromatogram itself.
  map.getChromatograms()[0].getIntegerDataArrays()[0].assign(map.getChromatograms()[0].size(), 3);
  // Adds a spectrum with no processing of its own to those that have some; the references must
  // hold for this mix too.
  map[5].getDataProcessing().clear();
  PeakFileOptions options;
  options.setCompression(true);
  std::string text = store(map, options);

  std::set<std::string> processing = elementIds(text, "dataProcessing");
  for (const std::string& ref : attributeValues(text, "dataProcessingRef"))
  {
    EXPECT_TRUE(processing.count(ref)) << ref;
  }
  for (const std::string& ref : attributeValues(text, "defaultDataProcessingRef"))
  {
    EXPECT_TRUE(processing.count(ref)) << ref;
  }
  std::set<std::string> software = elementIds(text, "software");
  for (const std::string& ref : attributeValues(text, "softwareRef"))
  {
    EXPECT_TRUE(software.count(ref)) << ref;
  }
  // Also shows that the ids are unique: two elements with the same id would make the set smaller
  // than the count in the list.
  EXPECT_NE(text.find("<dataProcessingList count=\"" + std::to_string(processing.size()) + "\">"), std::string::npos);
  EXPECT_NE(text.find("<softwareList count=\"" + std::to_string(software.size()) + "\">"), std::string::npos);
  // These ids belong to lists that hang on data arrays rather than on the spectrum or chromatogram
  // itself. The integer array prepared above on chromatogram 0 accounts for the first one.
  EXPECT_TRUE(processing.count("dp_ch_0_bii_0"));
  EXPECT_TRUE(processing.count("dp_sp_0_bii_0"));
  EXPECT_TRUE(processing.count("dp_sp_0_bi_0"));
  // A map without source files is accepted here: the check asks for sourceFile elements only if
  // something refers to them.
  EXPECT_TRUE(attributeValues(text, "sourceFileRef").empty() || elementIds(text, "sourceFile").size() > 0);
}

// Follows the processing ids through three maps: no processing at all, processing on the last
// spectrum only, and a map with chromatograms only.
TEST(MzMLWriterStructure, SpectrumProcessingReferences)
{
  PeakMap map;
  for (int i = 0; i < 3; ++i) map.addSpectrum(spectrumWithPeaks("scan=" + std::to_string(i)));
  std::string text = store(map);
  // The list's attribute defaultDataProcessingRef is spelled with a capital D, so this text
  // doesn't match it; just references on the spectra count.
  EXPECT_EQ(countOf(text, "dataProcessingRef=\"dp_sp_0\""), 1u) << "only the first spectrum names the default";
  EXPECT_NE(text.find("<dataProcessingList count=\"1\">"), std::string::npos);
  // With no processing record there is no software to name, so a default software entry must stand
  // in.
  EXPECT_NE(text.find("softwareRef=\"so_default\""), std::string::npos);

  DataProcessing smoothing;
  smoothing.getProcessingActions() = {DataProcessing::SMOOTHING};
  map[2].getDataProcessing().push_back(smoothing);
  text = store(map);
  // The spectrum with index 2 refers to "dp_sp_1": the number in the id is not the index of the
  // spectrum. The software id in turn is built from the processing id.
  EXPECT_NE(text.find("index=\"2\" defaultArrayLength=\"2\" dataProcessingRef=\"dp_sp_1\""), std::string::npos);
  EXPECT_NE(text.find("<processingMethod order=\"0\" softwareRef=\"so_dp_sp_1_pm_0\">"), std::string::npos);

  // Chromatograms only: their first list is "dp_sp_0", no fictional one is added.
  PeakMap chromatograms;
  PeakMap::ChromatogramType chromatogram;
  chromatogram.setNativeID("TIC");
  chromatogram.getDataProcessing().push_back(smoothing);
  chromatograms.addChromatogram(chromatogram);
  text = store(chromatograms);
  EXPECT_NE(text.find("<dataProcessingList count=\"1\">"), std::string::npos);
  EXPECT_EQ(text.find("fictional"), std::string::npos);
}

// Each case checks the names, their order and their number within a single processingMethod. The
// completion time is tested separately, once unset and once set.
TEST(MzMLWriterStructure, ProcessingActionsAndCompletionTime)
{
  struct Case
  {
    std::set<DataProcessing::ProcessingAction> actions;
    // Expected term names in the order in which they must appear.
    std::vector<std::string> names;
  };
  // std::set sorts the actions by enum value, so their order in the braces has no effect:
  // FILTERING stands first in the last case, yet "baseline reduction" is expected first.
  // FEATURE_GROUPING has to come out as the general "data processing action".
  for (const Case& c : {Case{{DataProcessing::DATA_PROCESSING, DataProcessing::CONVERSION_MZML},
                             {"data processing action", "Conversion to mzML"}},
                        Case{{DataProcessing::FEATURE_GROUPING}, {"data processing action"}},
                        Case{{DataProcessing::FILTERING, DataProcessing::BASELINE_REDUCTION},
                             {"baseline reduction", "data filtering"}}})
  {
    PeakMap map;
    map.addSpectrum(spectrumWithPeaks("scan=1"));
    DataProcessing record;
    record.getProcessingActions() = c.actions;
    map[0].getDataProcessing().push_back(record);
    std::string text = store(map);
    std::string method = between(text, "<processingMethod order=\"0\" softwareRef=\"so_dp_sp_0_pm_0\">", "</processingMethod>");
    std::size_t at = 0;
    for (const std::string& name : c.names)
    {
      // Each search starts where the previous name was found, which turns the loop into a check of
      // the order. Once a name is missing, `at` is npos and the remaining names fail as well.
      at = method.find("name=\"" + name + "\"", at);
      EXPECT_NE(at, std::string::npos) << name;
    }
    // Rules out additional terms, which the search by name would not notice.
    EXPECT_EQ(countOf(method, "<cvParam"), c.names.size());
    EXPECT_EQ(method.find("completion time"), std::string::npos);
  }

  PeakMap map;
  map.addSpectrum(spectrumWithPeaks("scan=1"));
  DataProcessing record;
  // The seconds are cut off, not rounded: 07:05:59 is expected as 07:05, joined to the date by a
  // plus sign.
  record.setCompletionTime(DateTime(QDateTime(QDate(2023, 11, 2), QTime(7, 5, 59))));
  map[0].getDataProcessing().push_back(record);
  EXPECT_NE(store(map).find("name=\"completion time\" value=\"2023-11-02+07:05\""), std::string::npos);
}

// Three ways to name a software: a known name gets its own accession and no value, the name of the
// custom term itself gives that term with an empty value, and any other name becomes the value of
// the custom term, with its angle brackets escaped.
TEST(MzMLWriterStructure, SoftwareTerms)
{
  struct Case
  {
    const char* name;
    const char* line;
  };
  for (const Case& c : {Case{"Xcalibur", "accession=\"MS:1000532\" name=\"Xcalibur\" />"},
                        Case{"custom unreleased software tool", "name=\"custom unreleased software tool\" value=\"\" />"},
                        Case{"my <own> tool", "name=\"custom unreleased software tool\" value=\"my &lt;own&gt; tool\" />"}})
  {
    PeakMap map;
    map.getInstrument().setSoftware(Software(c.name, "1.2"));
    // The id "so_in_0" selects the software of the instrument, the only one this test sets.
    std::string software = between(store(map), "<software id=\"so_in_0\"", "</software>");
    EXPECT_NE(software.find(c.line), std::string::npos) << software;
    EXPECT_NE(software.find("version=\"1.2\" >"), std::string::npos);
  }
}

TEST(MzMLWriterStructure, SourceFileTerms)
{
  PeakMap map;
  SourceFile file;
  file.setNameOfFile("a&b.dat");
  file.setPathToFile("/data");
  // Added before type, native ID type and checksum are set, so the first entry shows what is
  // written for a file that lacks them.
  map.getSourceFiles().push_back(file);
  file.setFileType("mzML file");
  file.setNativeIDType("scan number only nativeID format");
  file.setChecksum("abc", SourceFile::MD5);
  map.getSourceFiles().push_back(file);
  map.addSpectrum(spectrumWithPeaks("scan=1"));
  map[0].setSourceFile(file);
  std::string text = store(map);
  // Two files of the run plus one of the spectrum. The spectrum's file equals the second one of
  // the run but still gets an entry of its own.
  EXPECT_NE(text.find("<sourceFileList count=\"3\">"), std::string::npos);
  std::string first = between(text, "<sourceFile id=\"sf_ru_0\"", "</sourceFile>");
  EXPECT_NE(first.find("name=\"a&amp;b.dat\""), std::string::npos);
  // A missing checksum still yields a checksum term, here SHA-1 with an empty value. The next two
  // checks show the fallbacks for file type and native ID format.
  EXPECT_NE(first.find("name=\"SHA-1\" value=\"\""), std::string::npos);
  EXPECT_NE(first.find("name=\"PSI mzData format\""), std::string::npos);
  EXPECT_NE(first.find("name=\"spectrum identifier nativeID format\""), std::string::npos);
  std::string second = between(text, "<sourceFile id=\"sf_ru_1\"", "</sourceFile>");
  EXPECT_NE(second.find("name=\"MD5\" value=\"abc\""), std::string::npos);
  EXPECT_NE(second.find("name=\"mzML format\""), std::string::npos) << "\"file\" is tried as \"format\"";
  EXPECT_NE(second.find("name=\"scan number only nativeID format\""), std::string::npos);
  // The run refers to its first file, while the spectrum refers to its own entry.
  EXPECT_NE(text.find("defaultSourceFileRef=\"sf_ru_0\""), std::string::npos);
  EXPECT_NE(text.find("sourceFileRef=\"sf_sp_0\""), std::string::npos);

  // Default source files everywhere: no list, no reference.
  PeakMap plain;
  plain.addSpectrum(spectrumWithPeaks("scan=1"));
  text = store(plain);
  // The search text is the common start of the list, the element and the reference, so one check
  // covers all three.
  EXPECT_EQ(text.find("sourceFile"), std::string::npos);
}

// Uses one spectrum per scan mode, so that the summary in fileContent can be compared with the
// terms of the single spectra.
TEST(MzMLWriterStructure, FileContentAndSpectrumTerms)
{
  PeakMap map;
  for (auto mode : {InstrumentSettings::MASSSPECTRUM, InstrumentSettings::UNKNOWN, InstrumentSettings::TDF})
  {
    // size() is read before the spectrum is added, so the ids run from scan=0 to scan=2 and equal
    // the indices.
    map.addSpectrum(spectrumWithPeaks("scan=" + std::to_string(map.size())));
    map[map.size() - 1].getInstrumentSettings().setScanMode(mode);
  }
  // Level 0 stands for no level: the term is expected to be absent, not written with the value 0.
  map[0].setMSLevel(0);
  map[1].getInstrumentSettings().setZoomScan(true);
  std::string text = store(map);
  std::string content = between(text, "<fileContent>", "</fileContent>");
  // The quotes make the text match a complete attribute value, not a longer term that contains the
  // same words.
  EXPECT_EQ(countOf(content, "\"mass spectrum\""), 2u);
  EXPECT_EQ(countOf(content, "\"time-delayed fragmentation spectrum\""), 1u);
  std::string first = between(text, "<spectrum id=\"scan=0\"", "</spectrum>");
  EXPECT_EQ(first.find("ms level"), std::string::npos);
  // No spectrum type was set, so the general term appears in place of a specific one.
  EXPECT_NE(first.find("name=\"spectrum representation\""), std::string::npos);
  EXPECT_NE(between(text, "<spectrum id=\"scan=1\"", "</spectrum>").find("zoom scan"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t<cvParam cvRef=\"MS\" accession=\"MS:1000790\""), std::string::npos) << "row 14 at depth 3";
  // Without a date the attribute is left out entirely; it is not written empty.
  EXPECT_EQ(text.find("startTimeStamp"), std::string::npos);

  map.setDateTime(DateTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))));
  EXPECT_NE(store(map).find("startTimeStamp=\"2020-01-02T03:04:05\""), std::string::npos);
}

// Checks how many scan elements are written and which of them carries the data of the spectrum,
// first without acquisitions and then with two.
TEST(MzMLWriterStructure, ScanListAndWindows)
{
  PeakMap map;
  map.addSpectrum(spectrumWithPeaks("scan=1"));
  auto& spectrum = map[0];
  spectrum.setRT(1.25);
  ScanWindow window;
  window.begin = 0.5;
  window.end = 20.0;
  spectrum.getInstrumentSettings().getScanWindows().push_back(window);
  std::string text = store(map);
  // A spectrum without acquisitions still gets one scan, which holds its start time and window.
  EXPECT_NE(text.find("<scanList count=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\t\t<scan>\n"), std::string::npos);
  EXPECT_NE(text.find("name=\"scan window upper limit\" value=\"20\""), std::string::npos);

  Acquisition first, second;
  // Only the first acquisition has an identifier; the second one shows how a scan without that
  // attribute is written.
  first.setIdentifier("ext-7");
  spectrum.getAcquisitionInfo().push_back(first);
  spectrum.getAcquisitionInfo().push_back(second);
  spectrum.getAcquisitionInfo().setMethodOfCombination("sum of spectra");
  text = store(map);
  EXPECT_NE(text.find("<scanList count=\"2\">"), std::string::npos);
  EXPECT_NE(text.find("<scan externalSpectrumID=\"ext-7\">"), std::string::npos);
  // With acquisitions present, a scan without identifier is written with a space before the
  // bracket, unlike the plain "<scan>" above.
  EXPECT_NE(text.find("<scan >"), std::string::npos);
  // There are two scans now, but start time and window belong to the spectrum and must not be
  // repeated in the second one.
  EXPECT_EQ(countOf(text, "scan start time"), 1u);
  EXPECT_EQ(countOf(text, "<scanWindowList"), 1u);
  EXPECT_NE(text.find("name=\"sum of spectra\""), std::string::npos);
}

// A spectrum without peaks must keep its precursors and products although it has no binary data.
TEST(MzMLWriterStructure, PrecursorsProductsAndEmptySpectra)
{
  PeakMap map;
  map.addSpectrum(spectrumWithPeaks("scan=1", 0));
  auto& spectrum = map[0];
  // Gives the writer extra arrays to consider; even then no array list may appear for a spectrum
  // with zero peaks.
  spectrum.getFloatDataArrays().resize(2);
  Precursor plain;
  plain.setMZ(445.3);
  plain.setPossibleChargeStates({2, 3});
  Precursor activated;
  // NaN differs from every number, including the default, and must reach the document as the text
  // "NaN".
  activated.setActivationEnergy(std::numeric_limits<double>::quiet_NaN());
  activated.getActivationMethods() = {Precursor::ETD, Precursor::CID};
  spectrum.getPrecursors() = {plain, activated};
  spectrum.getProducts().resize(1);
  std::string text = store(map);
  EXPECT_EQ(text.find("binaryDataArrayList"), std::string::npos) << "no arrays without peaks";
  EXPECT_NE(text.find("<precursorList count=\"2\">"), std::string::npos);
  // One term for each of the charges 2 and 3.
  EXPECT_EQ(countOf(text, "name=\"possible charge state\""), 2u);
  // Only `plain` has no activation method, so the general term appears once.
  EXPECT_EQ(countOf(text, "name=\"dissociation method\""), 1u);
  // Of the two precursors only `activated` writes an energy; the untouched one of `plain` is left
  // out.
  EXPECT_EQ(countOf(text, "name=\"activation energy\""), 1u);
  EXPECT_NE(text.find("name=\"activation energy\" value=\"NaN\""), std::string::npos);
  // The methods are assigned as ETD, CID but expected the other way round, so the order in the
  // braces does not decide the order in the document.
  EXPECT_LT(text.find("collision-induced dissociation"), text.find("electron transfer dissociation"));
  EXPECT_NE(text.find("<productList count=\"1\">"), std::string::npos);
}

// Width and compression are set per array, but not independently: the last case asks for 32-bit
// intensities together with Numpress for m/z, and the intensities are expected with 64 bits.
TEST(MzMLWriterStructure, ArrayWidthsAndNumpress)
{
  struct Case
  {
    bool mz32, int32, numpress;
    const char* mz_precision;
    const char* intensity_precision;
  };
  for (const Case& c : {Case{true, false, false, "32-bit float", "32-bit float"},
                        Case{false, true, false, "64-bit float", "32-bit float"},
                        Case{false, false, false, "64-bit float", "64-bit float"},
                        Case{false, true, true, "64-bit float", "64-bit float"}})
  {
    SCOPED_TRACE(testing::Message() << c.mz32 << c.int32 << c.numpress);
    PeakMap map;
    map.addSpectrum(spectrumWithPeaks("scan=1", 5));
    PeakFileOptions options = plainOptions();
    options.setMz32Bit(c.mz32);
    options.setIntensity32Bit(c.int32);
    if (c.numpress)
    {
      // Sets Numpress for m/z and time only; the intensity array must therefore say "no
      // compression" in all four cases.
      options.setNumpressConfigurationMassTime(linearNumpress());
    }
    std::string text = store(map, options);
    // The cut starts at the name of the array, so the terms for precision and compression have to
    // follow the name to be found.
    std::string mz = between(text, "name=\"m/z array\"", "</binaryDataArray>");
    std::string intensity = between(text, "name=\"intensity array\"", "</binaryDataArray>");
    EXPECT_NE(mz.find(c.mz_precision), std::string::npos);
    EXPECT_NE(intensity.find(c.intensity_precision), std::string::npos);
    // Comparing the two flags checks both directions: the term must be there with Numpress and
    // absent without it.
    EXPECT_EQ(mz.find("MS-Numpress linear prediction compression") != std::string::npos, c.numpress);
    EXPECT_NE(intensity.find("no compression"), std::string::npos);
  }
}

// Gives the name "charge array" to a float, an integer and a string array, so that the written
// term depends on the kind of array as well as on the name.
TEST(MzMLWriterStructure, ExtraArrayNamesAndOrder)
{
  PeakMap map;
  map.addSpectrum(spectrumWithPeaks("scan=1", 2));
  auto& spectrum = map[0];
  spectrum.getFloatDataArrays().resize(2);
  spectrum.getFloatDataArrays()[0].setName("charge array");
  spectrum.getFloatDataArrays()[0].assign({1.0f, 2.0f});
  spectrum.getFloatDataArrays()[1].setName("my values");
  spectrum.getFloatDataArrays()[1].assign({3.0f, 4.0f});
  spectrum.getIntegerDataArrays().resize(1);
  spectrum.getIntegerDataArrays()[0].setName("charge array");
  spectrum.getIntegerDataArrays()[0].assign({1, 2});
  spectrum.getStringDataArrays().resize(1);
  spectrum.getStringDataArrays()[0].setName("charge array");
  spectrum.getStringDataArrays()[0].assign({"x", "y"});
  std::string text = store(map);
  // m/z and intensity plus two float, one integer and one string array make 6.
  EXPECT_NE(text.find("<binaryDataArrayList count=\"6\">"), std::string::npos);
  std::size_t charge = text.find("accession=\"MS:1000516\" name=\"charge array\"");
  std::size_t mine = text.find("name=\"non-standard data array\" value=\"my values\"");
  // The integer array has the same name as the first float array, so it is located by its data
  // type.
  std::size_t integer = text.find("name=\"64-bit integer\"");
  std::size_t strings = text.find("name=\"non-standard data array\" value=\"charge array\"");
  EXPECT_LT(text.find("m/z array"), text.find("intensity array"));
  // find() returns npos, the largest position, for a missing text. `charge`, `mine` and `integer`
  // each stand on the left of a comparison, so a missing one of them fails there.
  EXPECT_LT(text.find("intensity array"), charge);
  EXPECT_LT(charge, mine);
  EXPECT_LT(mine, integer);
  EXPECT_LT(integer, strings) << "string arrays always use the non-standard term";
}

// A meta value becomes a cvParam if the vocabulary knows its name and the mapping allows the term
// at that place; otherwise it is written as a userParam with a type. The same name, "total ion
// current", is used at the spectrum and at the run to show the difference.
TEST(MzMLWriterStructure, MetaValuesAsParameters)
{
  PeakMap map;
  map.addSpectrum(spectrumWithPeaks("scan=1"));
  auto& spectrum = map[0];
  spectrum.setMetaValue("a user key", 3);
  DataValue tic(1234.5);
  // The unit is given by accession alone; its name and vocabulary must be filled in from the
  // loaded terms.
  tic.setUnit("PATO:0000146");
  spectrum.setMetaValue("total ion current", tic);
  spectrum.setMetaValue("z list", DoubleList{1.5, 2.0});
  map.setMetaValue("total ion current", 7.5);  // not allowed at the run
  // Here the value is looked up rather than the key: "blood plasma" is written as a term of its
  // own.
  map.getSample().setMetaValue("brenda source tissue", "blood plasma");
  // This value names no term and is dropped without a userParam in its place.
  map.getSample().setMetaValue("GO cellular component", "no such component");
  map.getSample().setComment("fresh");
  ContactPerson contact;
  contact.setContactInfo("room 12");
  contact.setMetaValue("sample batch", "4");
  map.getContacts().push_back(contact);
  std::string text = store(map);

  std::string params = between(text, "name=\"positive scan\"", "<scanList");
  params = between(text, "<spectrum id=\"scan=1\"", "<scanList");
  std::size_t cv = params.find("accession=\"MS:1000285\" name=\"total ion current\" value=\"1234.5\" "
                               "unitAccession=\"PATO:0000146\" unitName=\"temperature\" unitCvRef=\"PATO\"/>");
  EXPECT_NE(cv, std::string::npos) << params;
  // The cvParam must precede the userParam; the schema fixes this order inside an element.
  EXPECT_LT(cv, params.find("name=\"a user key\" type=\"xsd:integer\" value=\"3\"/>"));
  // A list has no XML type of its own here and is written as a string.
  EXPECT_NE(params.find("name=\"z list\" type=\"xsd:string\""), std::string::npos);
  EXPECT_NE(between(text, "<run ", "</run>").find("<userParam name=\"total ion current\" type=\"xsd:double\" value=\"7.5\"/>"),
            std::string::npos);

  std::string sample = between(text, "<sample ", "</sample>");
  EXPECT_NE(sample.find("<cvParam cvRef=\"BTO\" accession=\"BTO:0000131\" name=\"blood plasma\"/>"), std::string::npos);
  EXPECT_EQ(sample.find("no such component"), std::string::npos);
  EXPECT_LT(sample.find("BTO:0000131"), sample.find("name=\"comment\""));
  std::string contact_text = between(text, "<contact>", "</contact>");
  EXPECT_LT(contact_text.find("<cvParam"), contact_text.find("contact_info"));
}

// The document written with one thread is the reference, and the other runs must match it byte for
// byte. This fails if blocks finished by different threads were written out of order or depended
// on one another.
TEST(MzMLWriterStructure, SameDocumentAtEveryThreadCount)
{
  PeakMap map = makeRealisticMap(90, 30);
  PeakFileOptions options;
  options.setCompression(true);
  // Small blocks spread the map over many pieces of work; the value 1000 further down lets
  // everything fit into one.
  options.setWriteBlockSize(7);
  setThreadCount(1);
  const std::string single = storeToString(map, options);
  for (int threads : {2, 5})
  {
    setThreadCount(threads);
    EXPECT_EQ(storeToString(map, options), single) << threads << " threads";
  }
  // The thread count is held outside the map and the options, so it would outlast this test if it
  // stayed at 5.
  setThreadCount(0);
  options.setWriteBlockSize(1000);
  EXPECT_EQ(storeToString(map, options), single) << "one block";
}
