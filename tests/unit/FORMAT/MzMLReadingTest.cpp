// Reading options, element events, parameters and binary edge cases on small documents.
#include "support/MzMLTestSupport.h"
#include "support/TempDirectory.h"

#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <gtest/gtest.h>


#include <cmath>
#include <limits>

using namespace Tarvex;
namespace fx = Tarvex::Fixture;
using Map = MSExperiment<Peak1D, ChromatogramPeak>;

namespace
{
  // The map is taken by value and returned, so a caller can pass one that already has content and
  // compare the result with its own unchanged copy. If the reader throws, the partly filled map is
  // lost with the call; tests that look at what was kept after a failure therefore call
  // MzMLFile::load themselves.
  Map load(const std::string& document, const PeakFileOptions& options = PeakFileOptions(), Map map = Map())
  {
    // The folder has to live until the load is done, so it is declared before the reader and goes
    // out of scope only on return.
    Tarvex::Test::TempDirectory folder;
    // The name "doc.mzML" matters beyond this helper: BinaryFailuresNameTheItemTheArrayAndTheCause
    // searches for it in the error message.
    const std::string path = folder.write("doc.mzML", document);
    MzMLFile file;
    file.setLogType(ProgressLogger::NONE);
    file.setOptions(options);
    file.load(path, map);
    return map;
  }

  // Builds the small spectrum that the tests start from: three peaks at m/z 100, 150 and 200 with
  // intensities 1, 2 and 3. Several tests encode these same values again to find the array in the
  // document text and replace it, so a change here also changes what they search for.
  fx::Spectrum spectrum(const std::string& id, double rt, int ms_level = 1)
  {
    fx::Spectrum s;
    s.id = id;
    s.rt = rt;
    s.ms_level = ms_level;
    s.mz = {100.0, 150.0, 200.0};
    s.intensity = {1.0f, 2.0f, 3.0f};
    return s;
  }

  // Keeps the order of the map, so a comparison with an expected list checks the order of the
  // spectra as well as which ones were loaded.
  std::vector<String> ids(const Map& map)
  {
    std::vector<String> result;
    for (const auto& s : map) result.push_back(s.getNativeID());
    return result;
  }

  // Fills dimension 0 of a one-dimensional range. The tests below expect the reader to treat such
  // a range as half-open for RT, m/z and intensity: the minimum is inside, the maximum is not.
  DRange<1> range(double min, double max)
  {
    DRange<1> result;
    result.setMin(0, min);
    result.setMax(0, max);
    return result;
  }

  PeakFileOptions withRT(double min, double max)
  {
    PeakFileOptions options;
    options.setRTRange(range(min, max));
    return options;
  }
}

TEST(MzMLReading, RTRangeIsHalfOpenAndMSLevelsFilter)
{
  // The times sit on and just beside both limits of 10 to 20: 9.99 is out, 10.0 in, 19.99 in, 20.0
  // out. Spectrum "e" at 15.0 follows "d" at 20.0, so the reader must test each spectrum and may
  // not stop at the first one past the upper limit. Only "c" has MS level 2, for the level filter
  // further down.
  const std::string doc = fx::document({spectrum("a", 9.99), spectrum("b", 10.0), spectrum("c", 19.99, 2),
                                        spectrum("d", 20.0), spectrum("e", 15.0)});
  EXPECT_EQ(ids(load(doc, withRT(10, 20))), (std::vector<String>{"b", "c", "e"}));

  PeakFileOptions levels;
  levels.setMSLevels({1});
  EXPECT_EQ(ids(load(doc, levels)), (std::vector<String>{"a", "b", "d", "e"}));
  EXPECT_EQ(load(doc).size(), 5u) << "no levels in the options: nothing skipped";
}

TEST(MzMLReading, ScanStartTimeInMinutesAndElutionTimeFallback)
{
  // The same number is read with two units: 2.5 minutes become 2.5 * 60 = 150 seconds, while the
  // second spectrum comes back with 2.5 unchanged.
  fx::Spectrum minutes = spectrum("m", 2.5);
  minutes.rt_unit = "UO:0000031";
  fx::Spectrum seconds = spectrum("s", 2.5);
  seconds.rt_unit = "";
  const Map map = load(fx::document({minutes, seconds}));
  EXPECT_DOUBLE_EQ(map[0].getRT(), 150.0);
  EXPECT_DOUBLE_EQ(map[1].getRT(), 2.5);

  // Without a scan start time, the elution time gives the RT.
  std::string doc = fx::document({spectrum("e", 7.0)});
  // This text must equal what the fixture writes for an RT of 7, character for character. If it
  // did not, find would return npos and replace would throw std::out_of_range. It is used again
  // below to cut the scan start time out of another document.
  const std::string scan = fx::cv("MS:1000016", "scan start time", "7", "UO:0000010");
  // Half a minute gives 30 seconds, both as the RT and as the meta value, whose name states the
  // unit after conversion.
  doc.replace(doc.find(scan), scan.size(), fx::cv("MS:1000826", "elution time", "0.5", "UO:0000031"));
  const Map elution = load(doc);
  EXPECT_DOUBLE_EQ(elution[0].getRT(), 30.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(elution[0].getMetaValue("elution time (seconds)")), 30.0);

  // A userParam of that name that is not a number gives no RT and no failure.
  fx::Spectrum text = spectrum("t", 7.0);
  // The name is the one under which the reader stores a converted elution time, so with the scan
  // start time removed this parameter is the candidate for the RT. Its value "soon" has to leave
  // the RT at the default of a new spectrum and cause one warning.
  text.inner = "<userParam name=\"elution time (seconds)\" value=\"soon\"/>";
  std::string text_time = fx::document({text});
  text_time.replace(text_time.find(scan), scan.size(), "");
  fx::CaptureWarnings warnings;
  EXPECT_EQ(load(text_time)[0].getRT(), Map::SpectrumType().getRT());
  EXPECT_EQ(warnings.count("is not a number: 'soon'"), 1u);
}

TEST(MzMLReading, ParameterNumbersBeyondTheirTypeAreNoNumbers)
{
  // A scan start time beyond the double range is a doubtful term, not an infinite RT.
  std::string doc = fx::document({spectrum("a", 7.0)});
  const std::string scan = fx::cv("MS:1000016", "scan start time", "7", "UO:0000010");
  // The largest double is about 1.8e308, so 1e400 cannot be represented. The RT must stay at the
  // default of a new spectrum instead of turning into infinity.
  doc.replace(doc.find(scan), scan.size(), fx::cv("MS:1000016", "scan start time", "1e400", "UO:0000010"));
  fx::CaptureWarnings warnings;
  EXPECT_EQ(load(doc)[0].getRT(), Map::SpectrumType().getRT());
  EXPECT_EQ(warnings.count("must have a floating-point value. The value is '1e400'."), 1u);

  // Typed user parameters: both spellings of infinity are numbers, "1e400" stays text.
  fx::Spectrum typed = spectrum("t", 7.0);
  // "wide" holds 9223372036854775808, which is 2^63 and one more than a signed 64-bit integer can
  // hold. Like "big", it must be kept as text so that no digits are lost or wrapped around.
  typed.inner = "<userParam name=\"big\" type=\"xsd:double\" value=\"1e400\"/>"
                "<userParam name=\"upper\" type=\"xsd:double\" value=\"INF\"/>"
                "<userParam name=\"lower\" type=\"xsd:double\" value=\"-inf\"/>"
                "<userParam name=\"wide\" type=\"xsd:long\" value=\"9223372036854775808\"/>";
  const Map map = load(fx::document({typed}));
  EXPECT_EQ(map[0].getMetaValue("big").valueType(), DataValue::STRING_VALUE);
  EXPECT_EQ(static_cast<double>(map[0].getMetaValue("upper")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(static_cast<double>(map[0].getMetaValue("lower")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(map[0].getMetaValue("wide").valueType(), DataValue::STRING_VALUE);
}

TEST(MzMLReading, MzAndIntensityRangesDropPeaksAndTheirExtraValues)
{
  fx::Spectrum s = spectrum("a", 1.0);
  // With the range 100 to 200, the peaks at indices 1, 2 and 3 remain: 99.5 is too low and 200.0
  // lies on the excluded upper limit. The extra array has one value per peak and must be cut at
  // the same indices, which leaves 0.2, 0.3 and 0.4. If only the peaks were dropped, the widths
  // would belong to the wrong peaks.
  s.mz = {99.5, 100.0, 150.0, 199.9, 200.0};
  s.intensity = {1, 2, 3, 4, 5};
  s.extra_arrays = fx::binaryArray(fx::cv("MS:1000786", "non-standard data array", "width"),
                                   std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}, false);
  s.extra_count = 1;
  PeakFileOptions options;
  options.setMZRange(range(100, 200));
  const Map map = load(fx::document({s}), options);
  ASSERT_EQ(map[0].size(), 3u);
  EXPECT_EQ(map[0][0].getMZ(), 100.0);
  EXPECT_EQ(map[0][2].getMZ(), 199.9);
  ASSERT_EQ(map[0].getFloatDataArrays().size(), 1u);
  EXPECT_EQ(map[0].getFloatDataArrays()[0].getName(), "width");
  EXPECT_EQ(static_cast<const std::vector<float>&>(map[0].getFloatDataArrays()[0]),
            (std::vector<float>{0.2f, 0.3f, 0.4f})) << "a 64-bit extra array is stored as 32-bit floats";

  // The range 2 to 4 keeps the intensities 2 and 3; 4 is on the excluded limit. The m/z values
  // play no part here, as no m/z range is set.
  PeakFileOptions intensity;
  intensity.setIntensityRange(range(2, 4));
  const Map by_height = load(fx::document({s}), intensity);
  ASSERT_EQ(by_height[0].size(), 2u);
  EXPECT_EQ(by_height[0][0].getIntensity(), 2.0f);
}

TEST(MzMLReading, MetadataOnlyFillDataOffAndSizeOnly)
{
  const std::string doc =
      fx::document({spectrum("a", 1), spectrum("b", 2), spectrum("c", 3)}, fx::chromatogramXml("tic", {1, 2}, {5, 6}));

  // Metadata only leaves out spectra and chromatograms altogether, but what stands in the head of
  // the document, such as its id, still reaches the map.
  PeakFileOptions metadata;
  metadata.setMetadataOnly(true);
  const Map head = load(doc, metadata);
  EXPECT_EQ(head.size(), 0u);
  EXPECT_EQ(head.getChromatograms().size(), 0u);
  EXPECT_EQ(head.getMetaValue("mzml_id").toString(), "fixture");

  // Without data filling, every spectrum and chromatogram is still in the map with its id and RT,
  // but holds no points. An empty spectrum is thus no sign that the document had no peaks for it.
  PeakFileOptions no_data;
  no_data.setFillData(false);
  const Map bare = load(doc, no_data);
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[1].getNativeID(), "b");
  EXPECT_EQ(bare[1].getRT(), 2.0);
  EXPECT_TRUE(bare[1].empty());
  ASSERT_EQ(bare.getChromatograms().size(), 1u);
  EXPECT_TRUE(bare.getChromatograms()[0].empty());

  // Here loading ends with the first spectrum: "b" and "c" are missing as well as the chromatogram
  // that comes after the spectrum list.
  PeakFileOptions size_only;
  size_only.setSizeOnly(true);
  const Map first = load(doc, size_only);
  EXPECT_EQ(ids(first), (std::vector<String>{"a"}));
  EXPECT_EQ(first.getChromatograms().size(), 0u) << "later start events are ignored";
}

TEST(MzMLReading, PoolSizeDoesNotChangeTheResultAndChromatogramsInTheMapStay)
{
  std::vector<fx::Spectrum> spectra;
  // Seven spectra meet the pool sizes below in different ways: a pool of 1 makes one block per
  // spectrum, a pool of 3 makes blocks of 3, 3 and 1, and a pool of 100 is never filled. The last
  // two need the rest to be stored at the end of the document, or spectra would be missing.
  for (int i = 0; i < 7; ++i) spectra.push_back(spectrum("s" + std::to_string(i), i));
  const std::string doc = fx::document(spectra, fx::chromatogramXml("tic", {1, 2, 3}, {4, 5, 6}));
  // Each round loads into a fresh copy of this map, because the helper takes it by value. Two
  // chromatograms are therefore expected every time, the existing one first and the loaded one
  // after it.
  Map before;
  before.addChromatogram(MSChromatogram<ChromatogramPeak>());
  before.getChromatograms()[0].setNativeID("kept");
  for (std::size_t pool : {1u, 3u, 100u})
  {
    PeakFileOptions options;
    options.setMaxDataPoolSize(pool);
    const Map map = load(doc, options, before);
    // The reference is a load with default options into an empty map, so neither the pool size nor
    // the existing chromatogram may affect the spectra.
    EXPECT_EQ(ids(map), ids(load(doc)));
    ASSERT_EQ(map.getChromatograms().size(), 2u);
    EXPECT_EQ(map.getChromatograms()[0].getNativeID(), "kept");
    EXPECT_EQ(map.getChromatograms()[1].getNativeID(), "tic");
    EXPECT_EQ(map.getChromatograms()[1].size(), 3u);
  }
}

TEST(MzMLReading, ParamGroupsPrecursorsAndSelectedIons)
{
  // The group is defined in the head and only referenced inside the spectrum. Polarity and
  // spectrum type can reach the spectrum only if the reader keeps the group's terms and applies
  // them where the reference stands.
  const std::string head = "<referenceableParamGroupList count=\"1\"><referenceableParamGroup id=\"g\">" +
                           fx::cv("MS:1000130", "positive scan") + fx::cv("MS:1000128", "profile spectrum") +
                           "</referenceableParamGroup></referenceableParamGroupList>\n";
  fx::Spectrum s = spectrum("ms2", 5, 2);
  // The isolation target 445.3 comes first and is then replaced by the selected ion m/z 445.34.
  // The second selected ion has an m/z of 999 that would replace it again if it were read, and a
  // scan window term that does not belong in a selected ion, so skipping must cover all of its
  // terms and its userParam.
  s.inner = "<referenceableParamGroupRef ref=\"g\"/>\n<precursorList count=\"1\"><precursor>"
            "<isolationWindow>" + fx::cv("MS:1000827", "isolation window target m/z", "445.3") +
            fx::cv("MS:1000828", "isolation window lower offset", "0.5") + "</isolationWindow>"
            "<selectedIonList count=\"2\"><selectedIon>" + fx::cv("MS:1000744", "selected ion m/z", "445.34") +
            fx::cv("MS:1000041", "charge state", "2") +
            "<userParam name=\"first\" value=\"kept\"/></selectedIon><selectedIon>" +
            fx::cv("MS:1000744", "selected ion m/z", "999") + fx::cv("MS:1000500", "scan window upper limit", "1") +
            "<userParam name=\"second\" value=\"dropped\"/></selectedIon></selectedIonList>"
            "<activation>" + fx::cv("MS:1000133", "collision-induced dissociation") +
            fx::cv("MS:1000045", "collision energy", "35", "UO:0000266") + "</activation></precursor></precursorList>\n";
  fx::CaptureWarnings warnings;
  const Map map = load(fx::document({s}, "", head));
  // From here on this reference hides the helper function of the same name.
  const auto& spectrum = map[0];
  EXPECT_EQ(spectrum.getInstrumentSettings().getPolarity(), IonSource::POSITIVE);
  EXPECT_EQ(spectrum.getType(), SpectrumSettings::PROFILE);
  ASSERT_EQ(spectrum.getPrecursors().size(), 1u);
  const Precursor& p = spectrum.getPrecursors()[0];
  EXPECT_DOUBLE_EQ(p.getMZ(), 445.34) << "the selected ion m/z comes later than the target m/z";
  EXPECT_EQ(p.getCharge(), 2);
  EXPECT_DOUBLE_EQ(p.getIsolationWindowLowerOffset(), 0.5);
  EXPECT_TRUE(p.metaValueExists("first"));
  EXPECT_FALSE(p.metaValueExists("second"));
  EXPECT_EQ(p.getActivationMethods().count(Precursor::ActivationMethod(0)), 1u);
  EXPECT_DOUBLE_EQ(static_cast<double>(p.getMetaValue("collision energy")), 35.0);
  EXPECT_EQ(p.getMetaValue("collision energy").getUnit(), "UO:0000266");
  // The extra ion is announced once, and none of its terms adds a warning of its own.
  EXPECT_EQ(warnings.count("Only the first ion is loaded!"), 1u);
  EXPECT_EQ(warnings.count("Unhandled cvParam"), 0u) << "terms of the second selected ion are ignored";
}

TEST(MzMLReading, UserParamTypesKeepTheirValues)
{
  fx::Spectrum s = spectrum("u", 1);
  // The declared type decides how a value is stored, not its look: "42" without a type stays a
  // string. 1099511627776 is 2^40 and needs more than 32 bits. 18446744073709551615 is 2^64 - 1,
  // beyond a signed 64-bit integer, and must still come back with all its digits. "twelve"
  // contradicts its type, so it is kept as text with a warning.
  s.inner = "<userParam name=\"f\" type=\"xsd:float\" value=\"2.5\"/>"
            "<userParam name=\"dec\" type=\"xsd:decimal\" value=\"0.125\"/>"
            "<userParam name=\"plain\" value=\"42\"/>"
            "<userParam name=\"long\" type=\"xsd:long\" value=\"1099511627776\"/>"
            "<userParam name=\"huge\" type=\"xsd:unsignedLong\" value=\"18446744073709551615\"/>"
            "<userParam name=\"bad\" type=\"xsd:int\" value=\"twelve\"/>\n";
  fx::CaptureWarnings warnings;
  const Map map = load(fx::document({s}));
  const auto& meta = map[0];
  EXPECT_EQ(meta.getMetaValue("f").valueType(), DataValue::DOUBLE_VALUE);
  EXPECT_DOUBLE_EQ(static_cast<double>(meta.getMetaValue("f")), 2.5);
  EXPECT_EQ(meta.getMetaValue("dec").valueType(), DataValue::DOUBLE_VALUE);
  EXPECT_DOUBLE_EQ(static_cast<double>(meta.getMetaValue("dec")), 0.125);
  EXPECT_EQ(meta.getMetaValue("plain").valueType(), DataValue::STRING_VALUE);
  EXPECT_EQ(meta.getMetaValue("long").valueType(), DataValue::INT_VALUE);
  EXPECT_EQ(meta.getMetaValue("long").toString(), "1099511627776");
  EXPECT_EQ(meta.getMetaValue("huge").toString(), "18446744073709551615");
  EXPECT_EQ(meta.getMetaValue("bad").toString(), "twelve");
  EXPECT_EQ(warnings.count("userParam 'bad'"), 1u);
}

TEST(MzMLReading, VocabularyChecksWarnAndDropOrApply)
{
  fx::Spectrum s = spectrum("v", 1);
  s.inner = fx::cv("MS:9999999", "no such term") +                      // unknown: dropped
            fx::cv("MS:1000285", "total ion current", "lots") +         // floating type, a word: dropped
            fx::cv("MS:1000504", "base peak m/z", "") +                 // floating type, empty: dropped
            fx::cv("MS:1000505", "base peak intensity ", "12.5") +      // name with a blank: applied
            fx::cv("MS:1000796", "spectrum title", "");                 // text type, empty: applied
  fx::CaptureWarnings warnings;
  const Map map = load(fx::document({s}));
  // An unknown accession, a word and an empty value each have their own message, so each count
  // shows which check dropped the term.
  EXPECT_EQ(warnings.count("Unknown cvParam 'MS:9999999' in tag 'spectrum'."), 1u);
  EXPECT_EQ(warnings.count("must have a floating-point value. The value is 'lots'."), 1u);
  EXPECT_EQ(warnings.count("should have a numerical value. The value is ''."), 1u);
  EXPECT_FALSE(map[0].metaValueExists("total ion current"));
  EXPECT_FALSE(map[0].metaValueExists("base peak m/z"));
  // The value is found under the name without the trailing blank, although the document spells it
  // with one.
  EXPECT_DOUBLE_EQ(static_cast<double>(map[0].getMetaValue("base peak intensity")), 12.5);
  EXPECT_TRUE(map[0].metaValueExists("spectrum title"));
}

TEST(MzMLReading, ParametersOutsideTheirElementAreSkipped)
{
  // A selectedIon and an activation with no precursor around them; a scanWindow term with no window.
  fx::Spectrum s = spectrum("x", 1);
  // All of these elements sit directly in the spectrum, where no precursor has been started. The
  // reader must skip their parameters instead of writing to the last element of an empty precursor
  // list.
  s.inner = "<selectedIon>" + fx::cv("MS:1000744", "selected ion m/z", "5") + "<userParam name=\"u\" value=\"1\"/>" +
            "</selectedIon><activation>" + fx::cv("MS:1000133", "collision-induced dissociation") +
            "</activation><scanWindow>" + fx::cv("MS:1000501", "scan window lower limit", "1") + "</scanWindow>";
  // The scanWindow start appends a window, so only the precursor parts lack their object.
  fx::CaptureWarnings warnings;
  const Map map = load(fx::document({s}));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_TRUE(map[0].getPrecursors().empty());
  // Three parameters stand without a precursor, but the message is expected twice, not once for
  // each of them.
  EXPECT_EQ(warnings.count("outside a precursor"), 2u);
}

TEST(MzMLReading, BinaryEdgeCases)
{
  // defaultArrayLength 12 with 10 values: two warnings, the correction, 10 peaks.
  fx::Spectrum wrong_length = spectrum("w", 1);
  // Both arrays agree with each other at 10 values and differ only from the declared 12, so the
  // decoded length wins and no peak is lost.
  wrong_length.mz.assign(10, 1.0);
  wrong_length.intensity.assign(10, 1.0f);
  wrong_length.default_length = 12;
  {
    fx::CaptureWarnings warnings;
    const Map map = load(fx::document({wrong_length}));
    EXPECT_EQ(map[0].size(), 10u);
    EXPECT_EQ(warnings.count("but it should have size 12 (defaultArrayLength)."), 2u);
    EXPECT_EQ(warnings.count("Fixing faulty defaultArrayLength to 10."), 1u);
  }

  // An absurd defaultArrayLength is only a hint: it neither aborts nor allocates.
  fx::Spectrum absurd = spectrum("big", 1);
  // Reserving 2,000,000,000 doubles for the m/z values alone would take 16 GB. The number still
  // fits into a signed 32-bit integer, so it is the size and not an overflow that is tested.
  absurd.default_length = 2000000000;
  EXPECT_EQ(load(fx::document({absurd}))[0].size(), 3u);

  // Integer m/z array fails its block; earlier blocks stay in the map.
  fx::Spectrum integer = spectrum("int", 2);
  std::string doc = fx::document({spectrum("ok", 1), integer});
  const std::string m_z_array = fx::binaryArray(fx::mzTerm(), integer.mz, false);
  // Both spectra have the same m/z values and so the same array text. Searching from the end finds
  // the one in "int"; a search from the start would damage "ok" instead.
  doc.replace(doc.rfind(m_z_array), m_z_array.size(),
              fx::binaryArray(fx::mzTerm(), std::vector<std::int64_t>{100, 150, 200}, false));
  PeakFileOptions one;
  // A pool of one puts "ok" into a block of its own, which is stored before the block with the
  // integer array fails. In a shared block it would be lost too.
  one.setMaxDataPoolSize(1);
  Tarvex::Test::TempDirectory folder;
  const std::string path = folder.write("int.mzML", doc);
  // The map is declared outside the try block, so that its contents can be checked after the
  // exception.
  Map map;
  MzMLFile file;
  file.setLogType(ProgressLogger::NONE);
  file.setOptions(one);
  try
  {
    file.load(path, map);
    FAIL() << "an integer m/z array must fail";
  }
  catch (const Exception::ParseError& e)
  {
    EXPECT_NE(String(e.what()).find("Error during parsing of binary data."), std::string::npos);
    EXPECT_NE(String(e.what()).find(path), std::string::npos) << "the message names the file";
  }
  EXPECT_EQ(ids(map), (std::vector<String>{"ok"}));

  // 64-bit integer extra arrays become 32-bit integer arrays; m/z-array meta values go to the spectrum.
  fx::Spectrum extras = spectrum("e", 1);
  extras.extra_arrays = fx::binaryArray(fx::cv("MS:1000786", "non-standard data array", "charge"),
                                        std::vector<std::int64_t>{1, -2, 3}, true);
  extras.extra_count = 1;
  std::string with_meta = fx::document({extras});
  // The first m/z term in the document belongs to the spectrum's m/z array, so the userParam lands
  // inside that array element. Since m/z values become peaks and not a named data array, its meta
  // value has to be kept on the spectrum.
  with_meta.replace(with_meta.find(fx::mzTerm()), fx::mzTerm().size(),
                    fx::mzTerm() + "<userParam name=\"calibrated\" value=\"yes\"/>");
  const Map extra_map = load(with_meta);
  ASSERT_EQ(extra_map[0].getIntegerDataArrays().size(), 1u);
  EXPECT_EQ(static_cast<const std::vector<int>&>(extra_map[0].getIntegerDataArrays()[0]), (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(extra_map[0].getMetaValue("calibrated").toString(), "yes");

  // A chromatogram with a short time array holds as many points as both arrays have.
  fx::CaptureWarnings warnings;
  // The time array has 2 values and the intensity array 3, with 3 declared. Only the time array
  // differs from the declared length, hence one warning, and the third intensity is dropped for
  // want of a time.
  const Map chromatograms = load(fx::document({}, fx::chromatogramXml("c", {1, 2}, {5, 6, 7}, 3)));
  EXPECT_EQ(chromatograms.getChromatograms()[0].size(), 2u);
  EXPECT_EQ(warnings.count("The base64-decoded rt array of chromatogram 'c' has the size 2"), 1u);
}

TEST(MzMLReading, VersionsAndRequiredAttributes)
{
  // An older version is refused with an exception, while a newer one loads with a warning.
  EXPECT_THROW(load(fx::document({spectrum("a", 1)}, "", "", "1.0.0")), Exception::ParseError);
  {
    fx::CaptureWarnings warnings;
    EXPECT_EQ(load(fx::document({spectrum("a", 1)}, "", "", "1.2.0")).size(), 1u);
    EXPECT_EQ(warnings.count("is newer than the parser version"), 1u);
  }
  std::string doc = fx::document({spectrum("a", 1)});
  // The 7 is the length of the removed text, counting the leading blank and both quotes.
  doc.replace(doc.find(" id=\"a\""), 7, "");
  EXPECT_THROW(load(doc), Exception::ParseError) << "a spectrum without id";
}

TEST(MzMLReading, AFailedBlockEndsTheLoadAndKeepsTheBlocksBeforeIt)
{
  std::vector<fx::Spectrum> spectra;
  for (int i = 0; i < 6; ++i) spectra.push_back(spectrum("s" + std::to_string(i), i));
  spectra[3].intensity = {1.0f, 2.0f}; // three m/z values, two intensities: the block of s2 and s3 fails
  Tarvex::Test::TempDirectory folder;
  const std::string path = folder.write("blocks.mzML", fx::document(spectra));
  for (int threads : {1, 4})
  {
    setThreadCount(threads);
    // With a pool of 1, s3 fails alone and s0 to s2 are kept. With a pool of 2 the blocks are
    // s0-s1, s2-s3 and s4-s5: the second one fails, so the intact s2 is lost with it. Spectra
    // after the failure must not appear either, even if several threads decode them, so the result
    // is the same for 1 and 4 threads.
    for (std::size_t pool : {1u, 2u})
    {
      MzMLFile file;
      file.setLogType(ProgressLogger::NONE);
      file.getOptions().setMaxDataPoolSize(pool);
      Map map;
      EXPECT_THROW(file.load(path, map), Exception::ParseError);
      EXPECT_EQ(ids(map), pool == 1 ? (std::vector<String>{"s0", "s1", "s2"}) : (std::vector<String>{"s0", "s1"}))
          << threads << " threads";
    }
  }
  // The count set in the loop belongs to no object that would be destroyed here, so without this
  // call later tests in the same process would go on with 4 threads.
  setThreadCount(0);
}

namespace
{
  // Puts the text into the array as it is, without encoding it, so that a test can supply broken
  // Base64 or terms that do not fit the data. The encoded length is written as 0 whatever the text
  // is; the cases below rely on the reader decoding the text regardless.
  std::string rawArray(const std::string& terms, const std::string& text)
  {
    return "<binaryDataArray encodedLength=\"0\">" + terms + "<binary>" + text + "</binary></binaryDataArray>\n";
  }

  /// The message of the ParseError that loading `document` raises; empty when it loads.
  std::string loadFailure(const std::string& document, std::size_t pool = 100)
  {
    // The default of 100 is larger than the small documents here, so their items all fall into one
    // block unless a test asks for a smaller pool.
    PeakFileOptions options;
    options.setMaxDataPoolSize(pool);
    try
    {
      // Only a ParseError is turned into text. An exception of another type passes through and
      // fails the calling test.
      load(document, options);
    }
    catch (const Exception::ParseError& e)
    {
      return e.what();
    }
    return std::string();
  }
}

TEST(MzMLReading, BinaryFailuresNameTheItemTheArrayAndTheCause)
{
  const std::string f64 = "<cvParam accession=\"MS:1000523\" name=\"64-bit float\"/>";
  const std::string zlib = "<cvParam accession=\"MS:1000574\" name=\"zlib compression\"/>";
  const std::string slof = "<cvParam accession=\"MS:1002314\" name=\"MS-Numpress short logged float compression\"/>";
  // Valid as three plain doubles. Together with the zlib term the same text becomes the corrupt
  // case, because the bytes are no zlib stream.
  const std::string three = fx::encodeValues(std::vector<double>{100.0, 150.0, 200.0});
  struct Case
  {
    std::string mz_array;        ///< replaces the m/z array of spectrum "bad"
    std::string intensity_array; ///< replaces its intensity array when not empty
    // Part of the expected message, also used to label the case in the test output.
    std::string cause;
  };
  // Each case breaks one step of decoding. Five bytes cannot be split into 8-byte doubles. The 4
  // MiB of zeros compress to very little but would inflate to 524288 doubles for a spectrum of
  // three peaks. Four m/z values decode well but do not match the three intensities. A slof
  // payload is an 8-byte header followed by 2 bytes per value, so 9 bytes leave half a value.
  const Case cases[] = {
      {rawArray(f64 + fx::mzTerm(), "@@@@"), "", "binary data array 'm/z array': bad Base64 text"},
      {rawArray(f64 + zlib + fx::mzTerm(), three), "", "binary data array 'm/z array': corrupt or truncated zlib data"},
      {rawArray(f64 + fx::mzTerm(), fx::toBase64("12345")), "",
       "binary data array 'm/z array': the decoded data has 5 bytes, which is not a multiple of the value width 8"},
      {rawArray(f64 + zlib + fx::mzTerm(), fx::toBase64(fx::zlibCompress(std::string(4 << 20, '\0')))), "",
       "binary data array 'm/z array': the zlib data inflates to more than the limit"},
      {rawArray(f64 + fx::mzTerm(), fx::encodeValues(std::vector<double>{1, 2, 3, 4})), "",
       "The length of m/z and integer values of spectrum 'bad' differ (mz-size: 4, int-size: 3"},
      {rawArray(f64 + fx::mzTerm(), three), fx::binaryArray(fx::intensityTerm(), std::vector<std::int32_t>{1, 2, 3}, false),
       "Encoding intensity array as integer is not allowed!"},
      {rawArray(f64 + fx::mzTerm(), three), rawArray(f64 + slof + fx::intensityTerm(), fx::toBase64(std::string(9, '\1'))),
       "binary data array 'intensity array': MS-Numpress decoding failed: corrupt numpress data: a slof payload of 9 bytes"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.cause);
    const fx::Spectrum bad = spectrum("bad", 3);
    std::string bad_xml = fx::spectrumXml(bad);
    // Encoding the helper's values again gives the exact text of the array to be replaced, so this
    // call must match the way the fixture writes the spectrum.
    const std::string mz = fx::binaryArray(fx::mzTerm(), bad.mz, false);
    bad_xml.replace(bad_xml.find(mz), mz.size(), c.mz_array);
    if (!c.intensity_array.empty())
    {
      const std::string intensity = fx::binaryArray(fx::intensityTerm(), bad.intensity, false);
      bad_xml.replace(bad_xml.find(intensity), intensity.size(), c.intensity_array);
    }
    std::string doc = fx::document({spectrum("a", 1), spectrum("b", 2), spectrum("marker", 3)});
    // The fixture builds documents from spectrum values, not from finished XML, so a placeholder
    // is written first and its text is then swapped for the broken spectrum. The length comes from
    // rendering an equal "marker" spectrum, which must be the same text as in the document.
    doc.replace(doc.find("<spectrum index=\"0\" id=\"marker\""), fx::spectrumXml(spectrum("marker", 3)).size(), bad_xml);
    const std::string message = loadFailure(doc);
    EXPECT_NE(message.find("Error during parsing of binary data."), std::string::npos) << message;
    // The placeholder stands third although its index attribute is 0, so the 2 expected here is
    // the position in the document and not the attribute.
    EXPECT_NE(message.find("spectrum index 2 (id 'bad'): "), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    EXPECT_NE(message.find("doc.mzML"), std::string::npos) << message;
  }

  // Chromatograms are named the same way.
  std::string chromatogram = fx::chromatogramXml("tic", {1, 2}, {5, 6});
  const std::string time = fx::binaryArray(fx::timeTerm(), std::vector<double>{1, 2}, false);
  // In "QQ=A" a letter follows the padding sign, which Base64 does not allow.
  chromatogram.replace(chromatogram.find(time), time.size(), rawArray(f64 + fx::timeTerm(), "QQ=A"));
  EXPECT_NE(loadFailure(fx::document({}, chromatogram))
                .find("chromatogram index 0 (id 'tic'): binary data array 'time array': bad Base64 text"),
            std::string::npos);
}

TEST(MzMLReading, TheFirstFaultyItemInTheDocumentIsReportedAtAnyPoolSize)
{
  std::vector<fx::Spectrum> spectra;
  for (int i = 0; i < 40; ++i) spectra.push_back(spectrum("s" + std::to_string(i), i));
  // One intensity against three m/z values makes these spectra fail. With a pool of 8, they lie in
  // the blocks 16-23, 24-31 and 32-39; with 100, all three share one block; with 1, each has its
  // own. In each case the report must name s17, whichever fault is found first while decoding.
  for (int faulty : {17, 25, 38}) spectra[faulty].intensity = {1.0f};
  const std::string doc = fx::document(spectra);
  for (std::size_t pool : {1u, 8u, 100u})
    EXPECT_NE(loadFailure(doc, pool).find("spectrum index 17 (id 's17')"), std::string::npos) << pool;
}
