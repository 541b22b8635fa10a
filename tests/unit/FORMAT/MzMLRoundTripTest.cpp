// What the writer stores loads back: arrays bit for bit, the metadata the format carries,
// and a second store gives the same document as the first store of the loaded map.
#include "support/MzMLWriterSupport.h"

#include <Tarvex/FORMAT/MzMLFile.h>

#include <gtest/gtest.h>

using namespace Tarvex;
namespace fx = Tarvex::Test;

namespace
{
  // Both value arrays are written with 64 bits. An m/z value is a double and would in general be
  // rounded by a 32-bit array, which the exact comparisons in expectSameArrays would report; a
  // float intensity survives the widening unchanged.
  PeakFileOptions wideOptions(bool zlib, bool index)
  {
    PeakFileOptions options;
    options.setMz32Bit(false);
    options.setIntensity32Bit(false);
    options.setCompression(zlib);
    options.setWriteIndex(index);
    return options;
  }

  // One MzMLFile object stores and loads, so the same options are in force in both directions. The
  // result is a fresh map filled from the file alone, and nothing of the input map can reach it
  // except through the document.
  fx::PeakMap storeAndLoad(const fx::PeakMap& map, const PeakFileOptions& options, const std::string& path)
  {
    MzMLFile file;
    file.setLogType(ProgressLogger::NONE);
    file.setOptions(options);
    file.store(path, map);
    fx::PeakMap loaded;
    file.load(path, loaded);
    return loaded;
  }

  // Compares with == and no tolerance, so it suits only options that lose nothing, such as those
  // of wideOptions. A failed ASSERT in here ends the helper but not the test that called it.
  void expectSameArrays(const fx::PeakMap& expected, const fx::PeakMap& actual)
  {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s)
    {
      const auto& a = actual[s];
      const auto& e = expected[s];
      // The lengths must agree before the loop, because one index is used on both spectra.
      ASSERT_EQ(a.size(), e.size()) << s;
      for (std::size_t i = 0; i < e.size(); ++i)
      {
        // Bit for bit: the same double and the same float.
        ASSERT_EQ(a[i].getMZ(), e[i].getMZ()) << s << " " << i;
        ASSERT_EQ(a[i].getIntensity(), e[i].getIntensity()) << s << " " << i;
      }
      EXPECT_EQ(a.getFloatDataArrays().size(), e.getFloatDataArrays().size());
      for (std::size_t k = 0; k < e.getFloatDataArrays().size(); ++k)
      {
        EXPECT_EQ(a.getFloatDataArrays()[k].getName(), e.getFloatDataArrays()[k].getName());
        // The cast limits the comparison to the vector part, length and elements, which is why the
        // name has its own check above.
        EXPECT_EQ(static_cast<const std::vector<float>&>(a.getFloatDataArrays()[k]),
                  static_cast<const std::vector<float>&>(e.getFloatDataArrays()[k]));
      }
      // Integer and string arrays are matched by position and content; their names are not part of
      // the comparison.
      ASSERT_EQ(a.getIntegerDataArrays().size(), e.getIntegerDataArrays().size());
      for (std::size_t k = 0; k < e.getIntegerDataArrays().size(); ++k)
        EXPECT_EQ(static_cast<const std::vector<int>&>(a.getIntegerDataArrays()[k]),
                  static_cast<const std::vector<int>&>(e.getIntegerDataArrays()[k]));
      ASSERT_EQ(a.getStringDataArrays().size(), e.getStringDataArrays().size());
      for (std::size_t k = 0; k < e.getStringDataArrays().size(); ++k)
        EXPECT_EQ(static_cast<const std::vector<String>&>(a.getStringDataArrays()[k]),
                  static_cast<const std::vector<String>&>(e.getStringDataArrays()[k]));
    }
    ASSERT_EQ(actual.getChromatograms().size(), expected.getChromatograms().size());
    for (std::size_t c = 0; c < expected.getChromatograms().size(); ++c)
    {
      const auto& a = actual.getChromatograms()[c];
      const auto& e = expected.getChromatograms()[c];
      ASSERT_EQ(a.size(), e.size());
      for (std::size_t i = 0; i < e.size(); ++i)
      {
        ASSERT_EQ(a[i].getRT(), e[i].getRT());
        ASSERT_EQ(a[i].getIntensity(), e[i].getIntensity());
      }
      EXPECT_EQ(a.getNativeID(), e.getNativeID());
      EXPECT_EQ(a.getChromatogramType(), e.getChromatogramType());
      EXPECT_EQ(a.getPrecursor().getMZ(), e.getPrecursor().getMZ());
      // This expectation is fixed and not taken from the expected map: each chromatogram has to
      // carry exactly one float array, named "noise". A map built differently from those of
      // makeRealisticMap may therefore fail here although it was stored correctly.
      ASSERT_EQ(a.getFloatDataArrays().size(), 1u);
      EXPECT_EQ(a.getFloatDataArrays()[0].getName(), "noise");
    }
  }
}

TEST(MzMLRoundTrip, ArraysAreBitExactWithAndWithoutZlibAndIndex)
{
  const fx::PeakMap map = fx::makeRealisticMap(120, 60);
  fx::TempDirectory folder;
  // The four combinations write to the same path one after the other, and each load follows its
  // own store. The loaded arrays have to be identical in all four, since compression and index may
  // change only the document.
  for (bool zlib : {false, true})
  {
    for (bool index : {false, true})
    {
      // The helper reports the same source lines for each combination, so the trace is what tells
      // them apart in a failure message.
      SCOPED_TRACE(String("zlib ") + (zlib ? "on" : "off") + ", index " + (index ? "on" : "off"));
      const fx::PeakMap loaded = storeAndLoad(map, wideOptions(zlib, index), folder.file("a.mzML"));
      expectSameArrays(map, loaded);
    }
  }
}

TEST(MzMLRoundTrip, MetadataArrives)
{
  // Literals expected below that this test does not set, such as "fraction 7", repeat what
  // makeRealisticMap puts into the map. Whoever changes that helper has to change them here as
  // well.
  fx::PeakMap map = fx::makeRealisticMap(60, 20);
  map.getInstrument().setName("LTQ FT"); // free-text names have no place in mzML; models do
  fx::TempDirectory folder;
  const fx::PeakMap loaded = storeAndLoad(map, wideOptions(true, true), folder.file("a.mzML"));

  EXPECT_EQ(loaded.getIdentifier(), map.getIdentifier());
  EXPECT_EQ(loaded.getDateTime(), map.getDateTime());
  EXPECT_EQ(loaded.getFractionIdentifier(), "fraction 7");
  // 4.25, 2500 and 0.5 have exact binary forms, so comparing with == is sound for these values.
  EXPECT_EQ(static_cast<double>(loaded.getMetaValue("dead_time_rt")), 4.25);
  EXPECT_EQ(static_cast<double>(loaded.getMetaValue("U")), 2500.0);
  EXPECT_EQ(loaded.getMetaValue("intens_unit").toString(), "V");

  // ASSERT is used for the list sizes in this test because the first element is accessed right
  // after each of them.
  ASSERT_EQ(loaded.getSourceFiles().size(), 1u);
  const SourceFile& raw = loaded.getSourceFiles()[0];
  EXPECT_EQ(raw.getNameOfFile(), "run1.dat");
  EXPECT_EQ(raw.getPathToFile(), "file:///data/ims");
  // A deliberate difference between stored and loaded text: the value is normalised to the term's
  // name, so comparing with the input map would fail here.
  EXPECT_EQ(raw.getFileType(), "mzML format"); // the vocabulary's name of the term written for "mzML file"
  EXPECT_EQ(raw.getNativeIDType(), "scan number only nativeID format");
  EXPECT_EQ(raw.getChecksum(), map.getSourceFiles()[0].getChecksum());
  EXPECT_EQ(raw.getChecksumType(), SourceFile::SHA1);

  ASSERT_EQ(loaded.getContacts().size(), 1u);
  EXPECT_EQ(loaded.getContacts()[0].getFirstName(), "Ada");
  EXPECT_EQ(loaded.getContacts()[0].getLastName(), "Lovelace");
  // The ampersand here and the angle brackets in the sample name are markup characters in XML.
  // They come back only if the writer escapes them and the reader undoes it.
  EXPECT_EQ(loaded.getContacts()[0].getInstitution(), "Analytical Engines & Co");
  EXPECT_EQ(loaded.getContacts()[0].getEmail(), "ada@example.org");
  EXPECT_EQ(loaded.getSample().getName(), "breath sample <1>");
  EXPECT_EQ(loaded.getSample().getState(), Sample::GAS);
  EXPECT_EQ(loaded.getSample().getVolume(), 0.5);

  const Instrument& instrument = loaded.getInstrument();
  EXPECT_EQ(instrument.getName(), "LTQ FT");
  EXPECT_EQ(instrument.getSoftware().getName(), "Xcalibur");
  EXPECT_EQ(instrument.getSoftware().getVersion(), "2.0");
  ASSERT_EQ(instrument.getIonSources().size(), 1u);
  EXPECT_EQ(instrument.getIonSources()[0].getIonizationMethod(), IonSource::ESI);
  EXPECT_EQ(instrument.getIonSources()[0].getInletType(), IonSource::DIRECT);
  EXPECT_EQ(instrument.getIonSources()[0].getOrder(), 1);
  ASSERT_EQ(instrument.getIonDetectors().size(), 1u);
  EXPECT_EQ(instrument.getIonDetectors()[0].getType(), IonDetector::FARADAYCUP);

  ASSERT_EQ(loaded.size(), map.size());
  for (std::size_t i = 0; i < map.size(); ++i)
  {
    const auto& a = loaded[i];
    const auto& e = map[i];
    // Retention times are compared exactly, so the text written for them has to identify the
    // double without loss.
    EXPECT_EQ(a.getRT(), e.getRT());
    EXPECT_EQ(a.getNativeID(), e.getNativeID());
    EXPECT_EQ(a.getMSLevel(), 1u);
    EXPECT_EQ(a.getType(), SpectrumSettings::PROFILE);
    EXPECT_EQ(a.getInstrumentSettings().getPolarity(), e.getInstrumentSettings().getPolarity());
    // Processing steps are reached through each spectrum, so the check is repeated for each one
    // and not made once for the run.
    ASSERT_EQ(a.getDataProcessing().size(), 1u);
    const DataProcessing& processing = a.getDataProcessing()[0];
    EXPECT_EQ(processing.getSoftware().getName(), "DriftRawIngest");
    EXPECT_EQ(processing.getSoftware().getVersion(), "1.0.0");
    // The whole set is compared, so an additional action fails the test just as a missing one
    // does.
    EXPECT_EQ(processing.getProcessingActions(), std::set<DataProcessing::ProcessingAction>{DataProcessing::CONVERSION_MZML});
    EXPECT_EQ(processing.getCompletionTime(), e.getDataProcessing()[0].getCompletionTime());
    EXPECT_EQ(processing.getMetaValue("parameter: in").toString(), "run1.dat");
  }
}

// The input map is not the reference, because a first pass may normalise values, as with the file
// type that returns as "mzML format". Whatever the first store changed is already in the map it
// loads back, and from there on the text has to stay the same.
TEST(MzMLRoundTrip, StoringTheLoadedMapAgainGivesTheSameDocument)
{
  const fx::PeakMap map = fx::makeRealisticMap(40, 15);
  fx::TempDirectory folder;
  for (const PeakFileOptions& options : {PeakFileOptions(), wideOptions(true, true)})
  {
    const fx::PeakMap first = storeAndLoad(map, options, folder.file("1.mzML"));
    // The text is taken with the same options as the files, since other options could give another
    // document for the same map.
    const std::string second_text = fx::storeToString(first, options);
    const fx::PeakMap second = storeAndLoad(first, options, folder.file("2.mzML"));
    // Comparing whole documents also covers what no other test looks at, such as the order of
    // elements and the formatting of numbers.
    EXPECT_EQ(fx::storeToString(second, options), second_text);
  }
}

TEST(MzMLRoundTrip, MetaValuesThatBecomeVocabularyTermsComeBack)
{
  // The test mixes names that are vocabulary terms with free ones such as "my note". Both kinds
  // have to return under the name they were set with, whichever way they are written.
  fx::PeakMap map = fx::makeRealisticMap(3, 5);
  auto& spectrum = map[0];
  spectrum.setMetaValue("total ion current", 1234.5);  // a spectrum term
  spectrum.setMetaValue("filter string", String("FTMS + p"));  // a scan term kept on the spectrum
  spectrum.setMetaValue("my note", String("free text"));
  Precursor precursor;
  precursor.setMZ(445.5);
  precursor.setMetaValue("collision energy", 35.0);
  // push_back stores a copy, so the m/z and the collision energy have to be set before this call.
  // The count of one checked after loading relies on the spectrum having no precursor until here.
  spectrum.getPrecursors().push_back(precursor);
  map.getSample().setMetaValue("sample batch", String("B7"));
  map.getInstrument().setMetaValue("instrument serial number", String("SN-1"));
  map.getInstrument().getIonSources()[0].setMetaValue("cone voltage", 30.0);

  fx::TempDirectory folder;
  const fx::PeakMap loaded = storeAndLoad(map, PeakFileOptions(), folder.file("m.mzML"));
  const auto& s = loaded[0];
  EXPECT_DOUBLE_EQ(static_cast<double>(s.getMetaValue("total ion current")), 1234.5);
  EXPECT_EQ(s.getMetaValue("filter string").toString(), "FTMS + p");
  EXPECT_EQ(s.getMetaValue("my note").toString(), "free text");
  // Guards the two accesses to the first precursor that follow.
  ASSERT_EQ(s.getPrecursors().size(), 1u);
  EXPECT_DOUBLE_EQ(s.getPrecursors()[0].getMZ(), 445.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(s.getPrecursors()[0].getMetaValue("collision energy")), 35.0);
  EXPECT_EQ(loaded.getSample().getMetaValue("sample batch").toString(), "B7");
  EXPECT_EQ(loaded.getInstrument().getMetaValue("instrument serial number").toString(), "SN-1");
  EXPECT_DOUBLE_EQ(static_cast<double>(loaded.getInstrument().getIonSources()[0].getMetaValue("cone voltage")), 30.0);
}

TEST(MzMLRoundTrip, ChromatogramMetaValuesAreTypedUserParamsThatComeBack)
{
  fx::PeakMap map = fx::makeRealisticMap(3, 5);
  // auto makes a copy of the list here, so the edits below do not touch the map until
  // setChromatograms() hands the list back.
  auto chromatograms = map.getChromatograms();
  auto& profile = chromatograms[1];
  // This is 2^64 - 1, too large for a signed 64-bit integer, and a double would round it to
  // 18446744073709551616. It has to stay a string although it looks like a number.
  profile.setMetaValue("generating_feature", String("18446744073709551615"));
  profile.setMetaValue("points", 3);
  profile.setMetaValue("fwhm", 0.25);
  // Contains the characters that need escaping inside a quoted XML attribute. The written form is
  // left open here, and only the loaded value is compared.
  profile.setMetaValue("note", String("a <b> & \"c\""));
  profile.setMetaValue("total ion current", 1.5); // a spectrum term, not one of a chromatogram
  map.setChromatograms(chromatograms);

  const std::string text = fx::storeToString(map);
  // Checked on the whole document, as a schema violation could lie outside the element that is cut
  // out below.
  fx::expectSchemaValid(text);
  const std::size_t begin = text.find("<chromatogram id=\"drift=2.1\"");
  // Has to stop the test: substr() throws when it is given npos as its start.
  ASSERT_NE(begin, std::string::npos);
  // Cutting out this one element keeps a parameter of the same name elsewhere in the document from
  // satisfying the searches.
  const std::string element = text.substr(begin, text.find("</chromatogram>", begin) - begin);
  // Each text runs from the tag name to the closing slash, so the type, the order of the
  // attributes and the absence of further ones are all fixed. "total ion current" has to appear as
  // a userParam here, while on a spectrum the same name is written as a cvParam.
  for (const char* param : {"<userParam name=\"generating_feature\" type=\"xsd:string\" value=\"18446744073709551615\"/>",
                            "<userParam name=\"points\" type=\"xsd:integer\" value=\"3\"/>",
                            "<userParam name=\"fwhm\" type=\"xsd:double\" value=\"0.25\"/>",
                            "<userParam name=\"total ion current\" type=\"xsd:double\" value=\"1.5\"/>"})
    EXPECT_NE(element.find(param), std::string::npos) << param << "\n" << element;
  // The schema wants the parameters before the precursor.
  EXPECT_LT(element.find("<userParam"), element.find("<precursor"));

  fx::TempDirectory folder;
  const fx::PeakMap loaded = storeAndLoad(map, PeakFileOptions(), folder.file("c.mzML"));
  ASSERT_EQ(loaded.getChromatograms().size(), 2u);
  // Only the second chromatogram was given values, so this fails if parameters spill over to its
  // neighbour.
  EXPECT_TRUE(loaded.getChromatograms()[0].isMetaEmpty());
  const auto& back = loaded.getChromatograms()[1];
  EXPECT_EQ(back.getMetaValue("generating_feature").valueType(), DataValue::STRING_VALUE);
  EXPECT_EQ(back.getMetaValue("generating_feature").toString(), "18446744073709551615");
  // The type is checked apart from the value, because a 3 that came back as text or as a double
  // could look the same when printed.
  EXPECT_EQ(back.getMetaValue("points").valueType(), DataValue::INT_VALUE);
  EXPECT_EQ(static_cast<int>(back.getMetaValue("points")), 3);
  EXPECT_EQ(static_cast<double>(back.getMetaValue("fwhm")), 0.25);
  EXPECT_EQ(back.getMetaValue("note").toString(), "a <b> & \"c\"");
  EXPECT_EQ(static_cast<double>(back.getMetaValue("total ion current")), 1.5);
}

TEST(MzMLRoundTrip, DoubleParametersAreWrittenShortAndReadBackExactly)
{
  // Picked for the edges of number formatting: 0.1 and 1/3 have no finite binary form, 5e-324 is
  // the smallest positive double and 1.7976931348623157e308 the largest finite one. The last value
  // adds a negative sign with an exponent.
  const double values[] = {273.15, 0.1, 1.0 / 3.0, 1e-300, 5e-324, 1.7976931348623157e308, -2.5e-7};
  fx::PeakMap map = fx::makeRealisticMap(1, 5);
  // The index becomes part of the name, "value 0" to "value 6", and the loop after loading builds
  // the same names to find each number again.
  for (std::size_t i = 0; i < std::size(values); ++i) map[0].setMetaValue("value " + std::to_string(i), values[i]);
  map[0].setMetaValue("total ion current", 273.15); // a cvParam

  const std::string text = fx::storeToString(map);
  // Printing 17 digits would be exact too but gives 273.14999999999998. The search demands the
  // shortest text that still reads back as the same double.
  EXPECT_NE(text.find("name=\"value 0\" type=\"xsd:double\" value=\"273.15\"/>"), std::string::npos);
  // No type attribute stands between name and value, which sets a cvParam apart from the userParam
  // above.
  EXPECT_NE(text.find("name=\"total ion current\" value=\"273.15\"/>"), std::string::npos);
  fx::TempDirectory folder;
  const fx::PeakMap loaded = storeAndLoad(map, PeakFileOptions(), folder.file("d.mzML"));
  // Compared with == on purpose: a last digit lost in the text, or 5e-324 read as zero, has to
  // fail.
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(static_cast<double>(loaded[0].getMetaValue("value " + std::to_string(i))), values[i]) << i;
  EXPECT_EQ(static_cast<double>(loaded[0].getMetaValue("total ion current")), 273.15);
}

TEST(MzMLRoundTrip, IonMobilityArraysAndFieldIonizationKeepTheirTerms)
{
  fx::PeakMap map = fx::makeRealisticMap(2, 4, false);
  for (const char* name : {"mean inverse reduced ion mobility array", "raw ion mobility array"})
  {
    FloatDataArray array;
    array.setName(name);
    // One value per peak, so the array is as long as the spectrum it belongs to.
    array.assign(map[0].size(), 0.75f);
    map[0].getFloatDataArrays().push_back(array);
  }
  map.getInstrument().getIonSources()[0].setIonizationMethod(IonSource::FII);

  fx::TempDirectory folder;
  // The capture covers the store and the load, as a message could come from either. It has to be
  // ended by GetCapturedStderr() before the checks, so that their own output is not swallowed.
  testing::internal::CaptureStderr();
  const fx::PeakMap loaded = storeAndLoad(map, PeakFileOptions(), folder.file("im.mzML"));
  const std::string log = testing::internal::GetCapturedStderr();
  // Only this one message is ruled out; other output on the error stream does not fail the test.
  EXPECT_EQ(log.find("should have a numerical value"), std::string::npos) << log;
  std::vector<String> names;
  for (const auto& array : loaded[0].getFloatDataArrays()) names.push_back(array.getName());
  // Looked up by name and not by position, so neither the order of the arrays nor further ones in
  // the spectrum matter.
  EXPECT_NE(std::find(names.begin(), names.end(), "mean inverse reduced ion mobility array"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "raw ion mobility array"), names.end());
  EXPECT_EQ(loaded.getInstrument().getIonSources()[0].getIonizationMethod(), IonSource::FII);

  // The older code of the same term writes it too, and reads back as the term's code.
  map.getInstrument().getIonSources()[0].setIonizationMethod(IonSource::FI);
  // The loaded map is a temporary that lives until the end of the full expression, so the chain of
  // accessors may refer into it. The two added arrays are still in the map, but only the
  // ionization method is checked this time.
  EXPECT_EQ(storeAndLoad(map, PeakFileOptions(), folder.file("fi.mzML")).getInstrument().getIonSources()[0]
                .getIonizationMethod(),
            IonSource::FII);
}
