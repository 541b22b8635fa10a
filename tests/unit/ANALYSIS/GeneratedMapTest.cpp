// The centroided example generator: its maps load with the mzML reader, and trace detection,
// elution peak detection and fitting find its planted traces.
#include "support/TraceFixtures.h"
#include "support/TempDirectory.h"

#include <Tarvex/ANALYSIS/FEATUREFINDER/ElutionPeakDetection.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTraceDetection.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  // Holds one row of the truth table. readTruth fills it by position, so its field order and the
  // order of the columns named there must change together. The RT and drift ranges at the end can
  // be NaN.
  struct Planted
  {
    String label;
    double drift, lb, ub, apex_rt, centre, sigma, tau, height, first_rt, last_rt, drift_min, drift_max;
  };

  std::string sourceDirectory()
  {
    // The environment variable wins. Without it, the path is the test data directory joined at
    // compile time with two steps up.
    const char* source = std::getenv("TARVEX_SOURCE");
    return source ? source : TARVEX_TEST_DATA "/../..";
  }

  // Runs the generator with `options`; false when it cannot run (no python with scipy).
  bool generate(const TempDirectory& directory, const std::string& options)
  {
    // The command runs through a shell, which splits `options` into separate arguments. What the
    // generator writes to stderr is dropped, so a skipped test gives no further reason.
    const std::string command = "/usr/bin/python3 " + sourceDirectory() + "/scripts/generate-ims-centroided --out " +
                                directory.file("map.mzML") + " --truth " + directory.file("truth.tsv") + " " +
                                options + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

  // The truth table by its column names; "nan" stands for a value a line has not.
  std::vector<Planted> readTruth(const std::string& path)
  {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    // The first line gives the column names, so the columns may stand in any order in the file.
    std::istringstream names(line);
    for (std::string name; std::getline(names, name, '\t');) header.push_back(name);
    std::vector<Planted> planted;
    while (std::getline(in, line))
    {
      std::map<std::string, std::string> row;
      std::istringstream fields(line);
      std::string field;
      // Fields beyond the header are dropped, and a line that ends early leaves its last columns
      // out of `row`.
      for (std::size_t i = 0; std::getline(fields, field, '\t') && i < header.size(); ++i) row[header[i]] = field;
      // strtod turns the text "nan" into NaN. A column that is absent from `row` is inserted as an
      // empty string and reads as 0.
      const auto number = [&row](const char* column) { return std::strtod(row[column].c_str(), nullptr); };
      planted.push_back({row["label"], number("drift_ms"), number("drift_lb_ms"), number("drift_ub_ms"),
                         number("apex_rt_s"), number("centre_s"), number("sigma_s"), number("tau_s"),
                         number("height"), number("first_rt_s"), number("last_rt_s"), number("drift_min_ms"),
                         number("drift_max_ms")});
    }
    return planted;
  }

  // Trace detection at the drift peak finder's default tolerance of 1000 ppm.
  std::vector<MassTrace> detectTraces(const PeakMap& map)
  {
    MassTraceDetection detection;
    // getParameters is copied into `mtd`, so the new tolerance takes effect only with
    // setParameters, which has to come before run.
    Param mtd = detection.getParameters();
    // The tolerance is relative: at a drift time of 10 it allows 0.01 to either side.
    mtd.setValue("mass_error_ppm", 1000.0);
    detection.setParameters(mtd);
    std::vector<MassTrace> detected;
    detection.run(map, detected);
    return detected;
  }

  // Detection and fitting as the drift peak finder runs them by default.
  std::vector<MassTrace> findTraces(const PeakMap& map, std::vector<TraceFitResult>& results)
  {
    const std::vector<MassTrace> detected = detectTraces(map);
    std::vector<MassTrace> split;
    ElutionPeakDetection().detectPeaks(detected, split);
    // This is the RT range over the number of spectra: 240 spectra 0.5 apart give 119.5 / 240,
    // about 0.498. front() and back() need a map with at least one spectrum.
    const double scan_spacing = (map.getSpectra().back().getRT() - map.getSpectra().front().getRT()) /
                                static_cast<double>(map.size());
    std::ostringstream report;
    // The results belong to the traces by index, so callers read results[i] for the trace at i of
    // the returned vector. The report text is not looked at.
    fitTraces(FakeFittingTool("EMG", 0.01, 0.5, scan_spacing), split, results, report);
    return split;
  }
}

TEST(GeneratedCentroidedMap, LoadsWithBoundArraysAndConditions)
{
  TempDirectory directory;
  if (!generate(directory, "--traces 4 --compress")) GTEST_SKIP() << "the generator needs /usr/bin/python3 with scipy";
  PeakMap map;
  MzMLFile().load(directory.file("map.mzML"), map);
  // This has to be an ASSERT, as the next line reads the spectrum at index 1.
  ASSERT_EQ(map.size(), 240u);
  EXPECT_DOUBLE_EQ(map.getSpectra()[1].getRT(), 0.5);
  for (const auto& spectrum : map.getSpectra())
  {
    EXPECT_TRUE(spectrum.peaksSortedByMZ());
    // A spectrum without peaks need not carry bound arrays, so it leaves the loop before their
    // number is checked.
    if (spectrum.empty()) continue;
    const auto& arrays = spectrum.getFloatDataArrays();
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[0].getName(), "LeftBoundMZ");
    EXPECT_EQ(arrays[1].getName(), "RightBoundMZ");
    ASSERT_EQ(arrays[0].size(), spectrum.size());
    ASSERT_EQ(arrays[1].size(), spectrum.size());
    for (std::size_t i = 0; i < spectrum.size(); ++i)
    {
      // Both bounds must lie strictly outside the peak position. A bound that equals the position
      // fails too.
      EXPECT_LT(arrays[0][i], spectrum[i].getPos());
      EXPECT_GT(arrays[1][i], spectrum[i].getPos());
    }
  }
  EXPECT_DOUBLE_EQ(static_cast<double>(map.getMetaValue("U")), 4830.0);
  EXPECT_EQ(map.getMetaValue("drift_unit").toString(), "raw");
  EXPECT_TRUE(map.metaValueExists("dead_time_rt"));
}

TEST(GeneratedCentroidedMap, DefectiveVariants)
{
  for (const char* bounds : {"missing", "short"})
  {
    // Each variant gets its own directory, so the second cannot read a map left by the first.
    TempDirectory directory;
    if (!generate(directory, std::string("--traces 3 --no-conditions --bounds ") + bounds))
    {
      GTEST_SKIP() << "the generator needs /usr/bin/python3 with scipy";
    }
    PeakMap map;
    MzMLFile().load(directory.file("map.mzML"), map);
    EXPECT_FALSE(map.metaValueExists("U"));
    std::size_t defective = 0;
    for (const auto& spectrum : map.getSpectra())
    {
      const auto& arrays = spectrum.getFloatDataArrays();
      if (spectrum.empty()) continue;
      // A defect is a wrong number of arrays or a bound array whose length differs from the number
      // of peaks.
      if (arrays.size() != 2 || arrays[0].size() != spectrum.size() || arrays[1].size() != spectrum.size())
      {
        ++defective;
        // With "missing" there are no arrays at all, so both sides are 0. With "short" the left
        // bounds lack one entry: for 7 peaks there are 6 bounds, and 6 + 1 equals 7.
        EXPECT_EQ(arrays.empty() ? 0u : arrays[0].size() + 1, std::string(bounds) == "missing" ? 0u : spectrum.size());
      }
    }
    // Exactly one spectrum of the map is spoilt. All other spectra with peaks must have complete
    // bounds.
    EXPECT_EQ(defective, 1u) << bounds;
  }
}

TEST(GeneratedCentroidedMap, PlantedTracesAreFoundAndFitted)
{
  TempDirectory directory;
  if (!generate(directory, "--traces 20 --snr 10 --seed 5")) GTEST_SKIP() << "the generator needs /usr/bin/python3 with scipy";
  PeakMap map;
  MzMLFile().load(directory.file("map.mzML"), map);
  const std::vector<Planted> planted = readTruth(directory.file("truth.tsv"));
  ASSERT_EQ(planted.size(), 20u);

  std::vector<TraceFitResult> results;
  const std::vector<MassTrace> traces = findTraces(map, results);
  ASSERT_EQ(results.size(), traces.size());
  // A trace matches a planted one at its drift time whose curve's mean RT lies near its centroid.
  std::vector<int> matches(traces.size(), 0);
  std::size_t found = 0;
  for (const Planted& p : planted)
  {
    SCOPED_TRACE(p.label);
    int hits = 0;
    for (std::size_t i = 0; i < traces.size(); ++i)
    {
      if (std::fabs(traces[i].getCentroidMZ() - p.drift) > 0.01) continue;
      // The planted curve is a Gaussian with an exponential tail, whose mean is centre + tau. The
      // apex lies earlier than that, so comparing with apex_rt would shift the match.
      if (std::fabs(traces[i].getCentroidRT() - (p.centre + p.tau)) > 2.0 * p.sigma) continue;
      // `matches` counts by trace, for the precision, and `hits` by planted line, for the recall
      // and the check against splitting.
      ++matches[i];
      ++hits;
      EXPECT_NEAR(results[i].height_rt, p.height, 0.1 * p.height);
      EXPECT_GT(results[i].fit_quality, 0.9);
    }
    // Two hits would mean that one planted trace was cut into pieces that both lie near its mean.
    EXPECT_LE(hits, 1);
    found += hits > 0 ? 1 : 0;
  }
  const auto matched = static_cast<std::size_t>(std::count_if(matches.begin(), matches.end(), [](int m) { return m > 0; }));
  // Of 20 planted traces at least 19 must be found, since 19 / 20 is exactly 0.95.
  EXPECT_GE(static_cast<double>(found) / static_cast<double>(planted.size()), 0.95) << "recall";
  EXPECT_GE(static_cast<double>(matched) / static_cast<double>(traces.size()), 0.95) << "precision";
}

TEST(GeneratedCentroidedMap, MovingAndPausingTracesStayWhole)
{
  // Traces that walk by 10 times the tolerance over their length and miss their centroids in as
  // many spectra in a row as a trace may, beside constant bands and a strong reactant ion peak.
  TempDirectory directory;
  if (!generate(directory, "--traces 20 --snr 10 --walk 10000 --pause 5 --bands 3 --reactant-ion --seed 9"))
  {
    GTEST_SKIP() << "the generator needs /usr/bin/python3 with scipy";
  }
  PeakMap map;
  MzMLFile().load(directory.file("map.mzML"), map);
  const std::vector<Planted> planted = readTruth(directory.file("truth.tsv"));
  // The 24 lines are 20 traces, 3 bands and the reactant ion peak.
  ASSERT_EQ(planted.size(), 24u);

  // Elution peak detection is left out, because it could itself split a trace and hide whether
  // detection kept it whole.
  const std::vector<MassTrace> traces = detectTraces(map);

  // A planted line is found when one trace lies within its drift range and covers at least
  // 80 % of the RTs where it has centroids.
  std::vector<bool> matched(traces.size(), false);
  std::size_t found = 0;
  for (const Planted& p : planted)
  {
    // A line without a drift range falls back to its one drift time, so that the comparison below
    // does not run against NaN, which would let every drift time pass.
    const double low = std::isnan(p.drift_min) ? p.drift : p.drift_min;
    const double high = std::isnan(p.drift_max) ? p.drift : p.drift_max;
    for (std::size_t i = 0; i < traces.size(); ++i)
    {
      const double drift = traces[i].getCentroidMZ();
      const double rt = traces[i].getCentroidRT();
      // A trace that is already taken is passed over, so one long trace cannot stand for two
      // planted lines. The drift range is widened by 0.02 on both sides.
      if (matched[i] || drift < low - 0.02 || drift > high + 0.02 || rt < p.first_rt || rt > p.last_rt) continue;
      if (traces[i].getTraceLength() < 0.8 * (p.last_rt - p.first_rt)) continue;
      matched[i] = true;
      ++found;
      // The first fitting trace ends the search. Further pieces of the same line stay unmatched
      // and lower the precision.
      break;
    }
  }
  const auto kept = static_cast<std::size_t>(std::count(matched.begin(), matched.end(), true));
  // With 24 lines, 0.95 asks for at least 23 found, as 22 / 24 is about 0.917.
  EXPECT_GE(static_cast<double>(found) / static_cast<double>(planted.size()), 0.95) << "recall";
  EXPECT_GE(static_cast<double>(kept) / static_cast<double>(traces.size()), 0.95) << "precision of " << traces.size();
}
