/*
 * Checks the way from a map of spectra and a list of centroids to elution profiles, drift spectra
 * and a tab-separated text file of chromatograms. Small helpers build the input in memory; texts
 * that must be read from disk go through a temporary directory, and warnings are caught in string
 * streams and compared word for word. The tests roughly follow the data: choice of the export
 * mode, reading of centroids, comparison of raw file names, RT tolerance, profiles, text output,
 * and last the ids and file names. Features and precursors hold the drift time in their m/z field
 * throughout.
 */
#include "ElutionProfileBuilderAlgorithm.h"
#include "support/StoredTable.h"
#include "support/TempDirectory.h"

#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Tarvex;
using namespace Tarvex::ElutionProfileBuilderAlgorithm;

namespace
{
  // Spectra at the given RTs, each with peaks at drift 1, 2, 3 of intensity rt * 10 + drift.
  PeakMap mapAt(std::initializer_list<double> rts)
  {
    PeakMap map;
    for (double rt : rts)
    {
      PeakMap::SpectrumType spectrum;
      spectrum.setRT(rt);
      // The intensity tells scan and drift apart: 112 can only be the peak at drift 2 of the
      // spectrum at RT 11. Later checks read from it which scan was chosen.
      for (double drift : {1.0, 2.0, 3.0}) spectrum.push_back(Peak1D(drift, static_cast<float>(rt * 10 + drift)));
      map.push_back(spectrum);
    }
    // The ranges are taken after the last spectrum is in, so that they cover the whole map.
    map.updateRanges();
    return map;
  }

  Feature featureAt(double rt, double drift, std::uint64_t id)
  {
    Feature feature;
    feature.setRT(rt);
    feature.setMZ(drift);
    feature.setUniqueId(id);
    return feature;
  }

  // An empty raw_file leaves the meta value out instead of storing an empty one, which gives a
  // record that names no source file.
  DataProcessing record(const String& software, const String& raw_file)
  {
    DataProcessing processing;
    processing.getSoftware().setName(software);
    if (!raw_file.empty()) processing.setMetaValue("parameter: in", raw_file);
    return processing;
  }

  Param tolerance(double drift_tolerance)
  {
    Param param;
    param.setValue("drift_tolerance", drift_tolerance);
    return param;
  }

  // Returns the message of the ParseError that reading the file must raise. It also checks that
  // the map is still empty, so valid lines before the faulty one must leave no features behind.
  // Without an exception the test is marked as failed and the empty result makes the caller's text
  // checks fail too.
  String parseErrorOf(const String& path)
  {
    FeatureMap features;
    try
    {
      readCentroidText(path, features);
    }
    catch (const Exception::ParseError& error)
    {
      EXPECT_TRUE(features.empty());
      return error.what();
    }
    ADD_FAILURE() << "no ParseError for " << path;
    return String();
  }
}

TEST(ElutionProfileBuilderAlgorithm, ExportModesOfEveryCombination)
{
  struct Case
  {
    bool out_spec;
    const char* spectra;
    const char* chrom;
    unsigned mode;
  };
  // Modes 1 and 2 belong to two output files, 3 to 7 to a single one. Mode 0 stands for a
  // combination that is refused, such as MS1 for both values with a single file, although the same
  // pair is mode 2 with two files.
  const Case cases[] = {
      {true, "MS1", "Chr", 1},   {true, "MS1", "MS1", 2},   {false, "MS1", "Chr", 3},  {false, "MS1", "MS2", 4},
      {false, "MS2", "MS1", 5},  {false, "None", "MS1", 6}, {false, "None", "Chr", 7}, {false, "MS1", "MS1", 0},
      {true, "MS1", "MS2", 0},   {true, "MS2", "MS1", 0},   {true, "None", "Chr", 0},  {true, "None", "MS1", 0},
      {false, "MS2", "Chr", 0},  {false, "MS2", "MS2", 0},  {false, "None", "MS2", 0}, {true, "MS2", "Chr", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exportMode(c.out_spec, c.spectra, c.chrom), c.mode) << c.out_spec << " " << c.spectra << " " << c.chrom;

  EXPECT_EQ(invalidModeMessage(false, "MS1", "MS1"),
            "Invalid combination of parameters: \"chrom_export\" = MS1 \"spectra_export\" = MS1 using a single "
            "output file.");
  // The two values differ here, which shows that the message names the chromatogram value first
  // while the function takes the spectra value first. With MS1 twice, as above, a swap would go
  // unnoticed.
  EXPECT_EQ(invalidModeMessage(true, "None", "Chr"),
            "Invalid combination of parameters: \"chrom_export\" = Chr \"spectra_export\" = None using two output "
            "files.");
}

TEST(ElutionProfileBuilderAlgorithm, CentroidTextBecomesFeaturesBehindTheLoadedOnes)
{
  Tarvex::Test::TempDirectory dir;
  FeatureMap features;
  features.push_back(featureAt(1.0, 1.0, 77));
  // The text mixes a CRLF line end, an empty line and a negative drift. The empty line yields no
  // feature, and the feature already in the map keeps its place and id.
  readCentroidText(dir.write("c.txt", "12.5,3.25\r\n\n100,-0.5\n"), features);
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].getUniqueId(), 77u);
  EXPECT_EQ(features[1].getRT(), 12.5);
  EXPECT_EQ(features[1].getMZ(), 3.25);
  EXPECT_EQ(features[2].getRT(), 100.0);
  EXPECT_EQ(features[2].getMZ(), -0.5);
  // The expected ids are made from the names by the same setter instead of being written out as
  // numbers. The count in the name starts at 0 with the first centroid read, regardless of the
  // feature loaded before and of the empty line.
  UniqueIdInterface manual0;
  manual0.setUniqueId("Manual_0");
  UniqueIdInterface manual1;
  manual1.setUniqueId("Manual_1");
  EXPECT_EQ(features[1].getUniqueId(), manual0.getUniqueId());
  EXPECT_EQ(features[2].getUniqueId(), manual1.getUniqueId());
}

TEST(ElutionProfileBuilderAlgorithm, MalformedCentroidLinesNameFileAndLine)
{
  Tarvex::Test::TempDirectory dir;
  const String three = parseErrorOf(dir.write("three.txt", "1,2\n1,2,3\n"));
  EXPECT_TRUE(three.hasPrefix("Invalid line in txt file having 3 elements instead of two (<centroid_rt (msec)>,"
                              "<centroid_drift(sec)>)"))
      << three;
  EXPECT_TRUE(three.hasSubstring("line 2 of '" + dir.file("three.txt") + "'")) << three;
  EXPECT_TRUE(parseErrorOf(dir.write("one.txt", "5\n")).hasPrefix("Invalid line in txt file having 1 elements"));

  const String word = parseErrorOf(dir.write("word.txt", "1,2\n\n3,abc\n"));
  EXPECT_TRUE(word.hasSubstring("'abc'")) << word;
  EXPECT_TRUE(word.hasSubstring("line 3 of '" + dir.file("word.txt") + "'")) << word;
  // A comma with nothing behind it is an error, not a drift of 0.
  EXPECT_TRUE(parseErrorOf(dir.write("empty_field.txt", "1,\n")).hasSubstring("line 1 of"));
}

TEST(ElutionProfileBuilderAlgorithm, RawFileOriginWarnings)
{
  const String hint = " - please re-run pipeline with latest version of DriftRawIngest to enable check for matching "
                      "source raw data files (.dat)\n";
  struct Case
  {
    std::vector<DataProcessing> mzml;
    std::vector<DataProcessing> features;
    String warning;
  };
  // Both sides are searched for their first DriftRawIngest record; records of other programs are
  // passed over, so the x.mzML of BaselineSubtractor is not taken for a raw file. In the fourth
  // case the second record b.dat is ignored and the names match. Names are compared as plain text:
  // "./a.dat" differs from "a.dat".
  const Case cases[] = {
      {{}, {record("DriftRawIngest", "a.dat")}, "Warning: No raw data file found in processing info of mzML file" + hint},
      // The first DriftRawIngest record counts, even without the value.
      {{record("DriftRawIngest", ""), record("DriftRawIngest", "a.dat")}, {record("DriftRawIngest", "a.dat")},
       "Warning: No raw data file found in processing info of mzML file" + hint},
      {{record("BaselineSubtractor", "x.mzML"), record("DriftRawIngest", "a.dat")}, {},
       "Warning: No raw data file found in processing info of featureXML file" + hint},
      {{record("DriftRawIngest", "a.dat")}, {record("DriftRawIngest", "a.dat"), record("DriftRawIngest", "b.dat")}, ""},
      {{record("DriftRawIngest", "a.dat")}, {record("DriftRawIngest", "./a.dat")},
       "Warning: The raw data files for both input files do not match! Possibly you are using different "
       "experiments.\na.dat vs. ./a.dat\nContinue processing\n"},
  };
  for (const Case& c : cases)
  {
    PeakMap map = mapAt({1.0, 2.0});
    // Only the first spectrum gets the processing records. The second has none, and the matching
    // case must still pass without a warning.
    map[0].getDataProcessing() = c.mzml;
    FeatureMap features;
    features.getDataProcessing() = c.features;
    std::ostringstream warnings;
    checkRawFileOrigin(map, features, warnings);
    EXPECT_EQ(warnings.str(), c.warning);
  }
  std::ostringstream none;
  // A map without spectra is no reason to warn, unlike one whose spectra lack the record.
  checkRawFileOrigin(PeakMap(), FeatureMap(), none);
  EXPECT_EQ(none.str(), "");
}

TEST(ElutionProfileBuilderAlgorithm, DefaultRTToleranceIsTwiceTheSpacing)
{
  // With fewer than two spectra there is no spacing to take, and the tolerance is 0.
  EXPECT_EQ(defaultRTTolerance(PeakMap()), 0.0);
  EXPECT_EQ(defaultRTTolerance(mapAt({5.0})), 0.0);
  // The span of 3 is divided by the 4 spectra, not by the 3 gaps: 2 * 3 / 4 = 1.5, where the gaps
  // would give 2.
  EXPECT_EQ(defaultRTTolerance(mapAt({0.0, 1.0, 2.0, 3.0})), 1.5);
  // The NaN spectrum must drop out of the count as well as out of the span; counted, it would give
  // 2 * 3 / 5 = 1.2.
  EXPECT_EQ(defaultRTTolerance(mapAt({0.0, 1.0, 2.0, 3.0, NAN})), 1.5) << "spectra without a finite RT left out";
}

TEST(ElutionProfileBuilderAlgorithm, DriftSpectrumIsTheStrictlyNearestWithinTolerance)
{
  const PeakMap map = mapAt({10.0, 11.0, 12.0});
  FeatureMap features;
  features.push_back(featureAt(10.8, 2.0, 5));   // nearer to 11
  features.push_back(featureAt(11.5, 2.0, 6));   // halfway: none
  features.push_back(featureAt(9.0, 3.0, 7));    // before the first spectrum, 1 s away
  features.push_back(featureAt(12.05, 1.0, 8));  // after the last spectrum
  features.push_back(featureAt(11.2, 9.0, 9));   // no data at drift 9: no profile at all
  PeakMap profiles;
  PeakMap drift_spectra;
  std::ostringstream warnings;
  // Mode 3 with an RT tolerance of 0.6. The centroid at 10.8 is 0.2 from the scan at 11. The one
  // at 11.5 has two scans within reach, but both 0.5 away, and a tie selects neither. The one at 9
  // is 1 away from its nearest scan and so out of reach.
  generateProfiles(map, features, 3, 0.6, tolerance(0.1), profiles, drift_spectra, warnings);

  // Chromatograms and drift spectra are counted apart: four centroids lie on a drift with data and
  // get a chromatogram, but only two of them also find a scan.
  ASSERT_EQ(profiles.getChromatograms().size(), 4u);
  ASSERT_EQ(drift_spectra.size(), 2u);
  // The drift spectrum carries the RT of the centroid, 10.8, while its peaks come from the scan at
  // 11.
  EXPECT_EQ(drift_spectra[0].getRT(), 10.8);
  EXPECT_EQ(drift_spectra[0][1].getIntensity(), 112.0f);  // the spectrum at 11 s
  // The id of the feature is stored as text, so the spectrum can be traced back to its centroid.
  EXPECT_EQ(drift_spectra[0].getMetaValue("generating_feature").toString(), "5");
  ASSERT_EQ(drift_spectra[0].getPrecursors().size(), 1u);
  EXPECT_EQ(drift_spectra[0].getPrecursors()[0].getMZ(), 2.0);
  EXPECT_EQ(drift_spectra[1].getRT(), 12.05);
  // Scan at 12, drift 1: 12 * 10 + 1 = 121.
  EXPECT_EQ(drift_spectra[1][0].getIntensity(), 121.0f);
  // One line for each centroid that has a profile but no drift spectrum, in the order of the
  // features. The centroid at drift 9 is not mentioned.
  EXPECT_EQ(warnings.str(),
            "No peaks found within window of =/- 0.6 around centroid rt 11.5 msec. Empty spectrum generated!\n"
            "No peaks found within window of =/- 0.6 around centroid rt 9 msec. Empty spectrum generated!\n");

  // Tolerance 0 gives no drift spectrum, even for a centroid on a scan.
  PeakMap none;
  PeakMap profiles_again;
  std::ostringstream ignored;
  FeatureMap on_scan;
  on_scan.push_back(featureAt(11.0, 2.0, 1));
  generateProfiles(map, on_scan, 1, 0.0, tolerance(0.1), profiles_again, none, ignored);
  EXPECT_TRUE(none.empty());
  // The chromatogram does not depend on the RT tolerance and is made all the same.
  EXPECT_EQ(profiles_again.getChromatograms().size(), 1u);
}

TEST(ElutionProfileBuilderAlgorithm, SpectrumFormsAndModesWithoutDriftSpectra)
{
  const PeakMap map = mapAt({10.0, 11.0});
  FeatureMap features;
  features.push_back(featureAt(10.0, 3.0, 4));
  // Modes 2, 4, 5 and 6 deliver the profile as a spectrum, mode 7 as a chromatogram. Drift spectra
  // come with modes up to 5 only.
  for (unsigned mode : {2u, 4u, 5u, 6u, 7u})
  {
    PeakMap profiles;
    PeakMap drift_spectra;
    std::ostringstream warnings;
    generateProfiles(map, features, mode, 0.5, tolerance(0.1), profiles, drift_spectra, warnings);
    EXPECT_EQ(drift_spectra.size(), mode <= 5 ? 1u : 0u) << mode;
    if (mode == 7)
    {
      EXPECT_EQ(profiles.getChromatograms().size(), 1u);
      EXPECT_TRUE(profiles.empty());
      continue;
    }
    ASSERT_EQ(profiles.size(), 1u) << mode;
    EXPECT_TRUE(profiles.getChromatograms().empty());
    // In a profile spectrum the peak position is the RT, not the drift: the second peak lies at 11
    // with intensity 11 * 10 + 3 = 113.
    EXPECT_EQ(profiles[0][1].getPos(), 11.0);
    EXPECT_EQ(profiles[0][1].getIntensity(), 113.0f);
    // Profile and drift spectrum of one centroid carry equal precursors, which keeps the pair
    // recognisable across the two maps.
    if (mode <= 5) { EXPECT_EQ(drift_spectra[0].getPrecursors(), profiles[0].getPrecursors()); }
  }
}

TEST(ElutionProfileBuilderAlgorithm, RoundingAndSamplingRate)
{
  // Halves go away from zero on both sides. The comparison takes 0.0 and -0.0 as equal, so the
  // sign of the zero is not checked. The value 1e300 fits no integer type, so rounding by way of
  // one would fail here.
  const std::pair<double, double> rounded[] = {{2.5, 3},   {-2.5, -3}, {2.4999, 2}, {-0.4, -0.0},
                                               {0.5, 1},   {-0.5, -1}, {7, 7},      {1e300, 1e300}};
  for (const auto& [x, expected] : rounded) EXPECT_EQ(roundHalfAwayFromZero(x), expected) << x;
  // NaN equals nothing, itself included, and so cannot stand in the table.
  EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(std::nan(""))));

  // The rate is the number of gaps over the span, rounded: 10 / 10 = 1, and below 20 / 4 = 5.
  EXPECT_EQ(samplingRate(11, 0.0, 10.0), 1);
  EXPECT_EQ(samplingRate(21, 5.0, 9.0), 5);
  EXPECT_EQ(samplingRate(4, 0.0, 2.0), 2);  // 1.5 rounds up
  // Too few points, no span or a NaN end give 0 instead of a division by zero or an undefined
  // conversion to int.
  EXPECT_EQ(samplingRate(1, 3.0, 3.0), 0);
  EXPECT_EQ(samplingRate(0, 0.0, 0.0), 0);
  EXPECT_EQ(samplingRate(5, 3.0, 3.0), 0);
  EXPECT_EQ(samplingRate(5, 0.0, std::nan("")), 0);
  // 2 / 1e-300 is far beyond int, and the result stops at the largest int.
  EXPECT_EQ(samplingRate(3, 0.0, 1e-300), std::numeric_limits<int>::max());
}

TEST(ElutionProfileBuilderAlgorithm, AsciiFileOfChromatograms)
{
  PeakMap profiles;
  profiles.setLoadedFilePath("/data/run.mzML");
  DateTime when;
  when.set("2024-03-06T09:15:07");
  profiles.setDateTime(when);
  for (double drift : {2.25, 7.0})
  {
    PeakMap::ChromatogramType chromatogram;
    // Values are written times 1000 and rounded, so 0.0025 tests a positive half and -0.0015 a
    // negative one. Eleven points from 0 to 10 give the sampling rate of 1 in the header.
    for (int i = 0; i <= 10; ++i) chromatogram.push_back(ChromatogramPeak(i, i == 0 ? 0.0025 : -0.0015 * i));
    Precursor precursor;
    precursor.setMZ(drift);
    chromatogram.setPrecursor(precursor);
    profiles.addChromatogram(chromatogram);
  }
  const StringList file = Tarvex::Test::storedLines(asciiChromatograms(profiles));
  // Each channel adds one column to the header lines. The multipliers use a decimal comma, while
  // the drift times keep the point; 0,016667 is 1/60 and 0,001 undoes the factor 1000 of the
  // values.
  const StringList header{"Version:\t3",
                          "Maxchannels:\t2",
                          "Sample ID:\tElutionProfileBuilder",
                          "Data File:\t/data/run.mzML",
                          "Method:\tOrvanta",
                          "User Name:\tKobaltix User\tDrift:\t2.25\t7",
                          "Acquisition Date and Time:\t2024-03-06\t09:15:07",
                          "Sampling rate:\t1\t1\tHz",
                          "Total Data Points:\t11\t11\tPts.",
                          "X Axis Title:\tMinutes\tMinutes",
                          "Y Axis Title:\tmV\tmV",
                          "X Axis Multiplier:\t0,016667\t0,016667",
                          "Y Axis Multiplier:\t0,001\t0,001"};
  // 13 header lines, then 11 values for each of the two channels, one per line.
  ASSERT_EQ(file.size(), header.size() + 22);
  for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(file[i], header[i]);
  // 2.5 rounds to 3, -1.5 to -2, -3 stays, -4.5 to -5.
  EXPECT_EQ(file[13], "3");
  EXPECT_EQ(file[14], "-2");
  EXPECT_EQ(file[15], "-3");
  EXPECT_EQ(file[16], "-5");
  EXPECT_EQ(file[24], "3");

  // The external program knows no quoting: a path that would add a field or a line is refused.
  profiles.setLoadedFilePath("/data/run\t2.mzML");
  EXPECT_THROW(Tarvex::Test::storedLines(asciiChromatograms(profiles)), Exception::IllegalArgument);
}

TEST(ElutionProfileBuilderAlgorithm, AsciiFileOfProfileSpectraHasOneChannelEach)
{
  PeakMap profiles;
  for (double drift : {1.5, 4.0})
  {
    PeakMap::SpectrumType spectrum;
    spectrum.push_back(Peak1D(10.0, 0.0025f));
    // Only the second channel gets two points, so the channels differ in length and in sampling
    // rate.
    if (drift > 2) spectrum.push_back(Peak1D(10.5, 2.0f));
    spectrum.setPrecursors({Precursor()});
    spectrum.getPrecursors()[0].setMZ(drift);
    profiles.push_back(spectrum);
  }
  const StringList file = Tarvex::Test::storedLines(asciiChromatograms(profiles));
  ASSERT_EQ(file.size(), 13u + 3u);
  EXPECT_EQ(file[1], "Maxchannels:\t2");
  EXPECT_EQ(file[5], "User Name:\tKobaltix User\tDrift:\t1.5\t4");
  // Without a date the two fields stay empty but their tabs remain.
  EXPECT_EQ(file[6], "Acquisition Date and Time:\t\t");
  // A single point has no rate and gives 0; two points 0.5 apart give 1 / 0.5 = 2.
  EXPECT_EQ(file[7], "Sampling rate:\t0\t2\tHz");
  EXPECT_EQ(file[8], "Total Data Points:\t1\t2\tPts.");
  // 0.0025f x 1000 is 2.5 in single precision (2.4999999 in double).
  EXPECT_EQ(file[13], "3");
  EXPECT_EQ(file[14], "3");
  EXPECT_EQ(file[15], "2000");

  const StringList empty = Tarvex::Test::storedLines(asciiChromatograms(PeakMap()));
  // A map without profiles still yields the 13 header lines, with no channel columns in them.
  ASSERT_EQ(empty.size(), 13u);
  EXPECT_EQ(empty[1], "Maxchannels:\t0");
  EXPECT_EQ(empty[5], "User Name:\tKobaltix User\tDrift:\t");
  EXPECT_EQ(empty[7], "Sampling rate:\tHz");
}

TEST(ElutionProfileBuilderAlgorithm, NativeIdsSplitNamesAndGeneratingFeatures)
{
  PeakMap map = mapAt({3.0, 1.0, 2.0});
  // The spectrum at RT 3 gets its peaks in falling order. It ends up last, where the check of its
  // first peak shows that peaks are sorted as well as spectra.
  std::reverse(map[0].begin(), map[0].end());
  // Sorting comes before numbering, so the ids count from 0 in order of RT and not in order of
  // insertion.
  numberSpectra(map, "scan=");
  EXPECT_EQ(map[0].getRT(), 1.0);
  EXPECT_EQ(map[0].getNativeID(), "scan=0");
  EXPECT_EQ(map[2].getNativeID(), "scan=2");
  EXPECT_EQ(map[2][0].getPos(), 1.0);

  EXPECT_EQ(splitFileName("out/chroms.mzML", featureAt(12.5, 3.25, 1)), "out/chroms_12.5_3.25.mzML");
  // Only the dot of the file name starts the extension; the one in the directory name stays
  // untouched.
  EXPECT_EQ(splitFileName("a.b/c.mzML", featureAt(0.1, 7, 1)), "a.b/c_0.1_7.mzML");
  EXPECT_EQ(splitFileName("out/chroms.mzML", featureAt(12.5, 3.25, 1), 1), "out/chroms_12.5_3.25.mzML");
  // A number above 1 is appended, which keeps apart the files of features at the same position.
  EXPECT_EQ(splitFileName("out/chroms.mzML", featureAt(12.5, 3.25, 1), 2), "out/chroms_12.5_3.25_2.mzML");

  PeakMap::ChromatogramType chromatogram;
  EXPECT_FALSE(generatingFeature(chromatogram));
  // The whole text must be a plain decimal number: no sign, no blank, nothing behind it.
  // 18446744073709551616 is 2^64, one more than 64 bits hold, and must not wrap to 0.
  for (const char* bad : {"", "-1", "12x", "18446744073709551616", " 5"})
  {
    chromatogram.setMetaValue("generating_feature", String(bad));
    EXPECT_FALSE(generatingFeature(chromatogram)) << bad;
  }
  chromatogram.setMetaValue("generating_feature", String("18446744073709551615"));
  EXPECT_EQ(generatingFeature(chromatogram), std::optional<std::uint64_t>(18446744073709551615ull));
}
