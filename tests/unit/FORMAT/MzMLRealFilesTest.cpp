// Files of other software against arrays decoded independently (EXPECTED_ARRAYS.tsv).
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace Tarvex;

namespace
{
  // One row of the table: file, element, id and array say what to look at, the numbers say what it
  // must hold. The defaults of 0 stay when a field of the row is empty.
  struct Expected
  {
    String file, element, id, array;
    std::size_t index = 0;
    int ms_level = 0;
    std::size_t length = 0;
    double first = 0, last = 0, sum = 0;
  };

  // Splits each line at tabs and fills the fields by column position, so the column order of the
  // table is fixed here. If the file can't be opened, the result is empty; the caller's check on
  // the row count then fails.
  std::vector<Expected> readExpected(const String& path)
  {
    std::vector<Expected> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line))
    {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      // std::getline yields no field after a final tab, so a row whose last column, the sum, is
      // empty has nine fields and is skipped. Empty columns further left still count as fields.
      if (f.size() < 10) continue;
      Expected e;
      e.file = f[0];
      e.element = f[1];
      e.index = std::stoul(f[2]);
      e.id = f[3];
      // An empty level becomes 0. The level is compared for spectrum rows only.
      e.ms_level = f[4].empty() ? 0 : std::stoi(f[4]);
      e.array = f[5];
      e.length = std::stoul(f[6]);
      e.first = f[7].empty() ? 0.0 : std::stod(f[7]); // empty for empty arrays
      e.last = f[8].empty() ? 0.0 : std::stod(f[8]);
      e.sum = std::stod(f[9]);
      rows.push_back(e);
    }
    return rows;
  }

  /// The expected values are printed with 10 significant digits.
  void expectClose(double actual, double expected, const String& what)
  {
    // Rounding to 10 digits shifts a value by at most 5e-10 of its size, well inside the 2e-9
    // allowed. The floor of 1e-9 takes over below 0.5; for 445.34 the tolerance is about 8.9e-7.
    EXPECT_NEAR(actual, expected, std::max(1e-9, std::fabs(expected) * 2e-9)) << what;
  }

  template <typename Values>
  void compare(const Values& values, const Expected& e, const String& what)
  {
    // Leaves only this function on failure, so the caller goes on with the next row. It also keeps
    // arrays of different length out of the value checks.
    ASSERT_EQ(values.size(), e.length) << what;
    // front() and back() need at least one value.
    if (values.empty()) return;
    double sum = 0;
    for (double v : values) sum += v;
    expectClose(values.front(), e.first, what + " first");
    expectClose(values.back(), e.last, what + " last");
    // Looser than for single values, since rounding errors add up: 1e-8 of the sum, and at least
    // 1e-6 for sums below 100.
    EXPECT_NEAR(sum, e.sum, std::max(1e-6, std::fabs(e.sum) * 1e-8)) << what << " sum";
  }

  class RealFiles : public ::testing::TestWithParam<const char*>
  {
  };
}

TEST_P(RealFiles, ArraysMatchTheIndependentDecoding)
{
  const String name = GetParam();
  TARVEX_SHARED_FILE(table, "data/mzml/EXPECTED_ARRAYS.tsv");
  TARVEX_SHARED_FILE(file, "data/mzml/" + name);
  PeakMap map;
  MzMLFile().load(file, map);

  std::size_t rows = 0;
  for (const Expected& e : readExpected(table))
  {
    // The table covers several files; each run of the test picks its own rows.
    if (e.file != name) continue;
    ++rows;
    const String what = e.element + " " + e.id + " " + e.array;
    if (e.element == "spectrum")
    {
      // Guards the indexing below. A failure ends the whole test, so later rows of this file stay
      // unchecked.
      ASSERT_LT(e.index, map.size()) << what;
      const auto& spectrum = map[e.index];
      EXPECT_EQ(spectrum.getNativeID(), e.id);
      EXPECT_EQ(static_cast<int>(spectrum.getMSLevel()), e.ms_level) << what;
      std::vector<double> values;
      // Any array name other than "mz" in a spectrum row is compared with the intensities.
      for (const auto& peak : spectrum) values.push_back(e.array == "mz" ? peak.getMZ() : peak.getIntensity());
      compare(values, e, what);
    }
    else
    {
      ASSERT_LT(e.index, map.getChromatograms().size()) << what;
      const auto& chromatogram = map.getChromatograms()[e.index];
      EXPECT_EQ(chromatogram.getNativeID(), e.id);
      std::vector<double> values;
      if (e.array == "time" || e.array == "intensity")
      {
        for (const auto& peak : chromatogram) values.push_back(e.array == "time" ? peak.getRT() : peak.getIntensity());
      }
      else
      {
        // A non-standard integer array, stored as an integer data array.
        ASSERT_EQ(chromatogram.getIntegerDataArrays().size(), 1u) << what;
        for (int v : chromatogram.getIntegerDataArrays()[0]) values.push_back(v);
      }
      compare(values, e, what);
    }
  }
  // Without this, a file name that is absent from the table would pass with no comparison made.
  EXPECT_GT(rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, RealFiles,
                         ::testing::Values("tiny.pwiz.1.1.mzML", "small.pwiz.zlib.mzML", "three_test_scans.psims.mzML",
                                           "maldiquant_tiny1.mzML1.1.mzML"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "tiny.pwiz.1.1.mzML" becomes "tiny_pwiz_1_1_mzML".
                           String n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(RealFiles, NumpressAgreesWithItsPlainTwin)
{
  TARVEX_SHARED_FILE(plain_file, "data/mzml/tiny.pwiz.1.1.mzML");
  TARVEX_SHARED_FILE(packed_file, "data/mzml/tiny.pwiz.1.1.numpress.mzML");
  PeakMap plain, packed;
  MzMLFile().load(plain_file, plain);
  MzMLFile().load(packed_file, packed);
  // Equal sizes are asserted at each level because both maps are indexed with the same counters.
  ASSERT_EQ(plain.size(), packed.size());
  for (std::size_t s = 0; s < plain.size(); ++s)
  {
    ASSERT_EQ(plain[s].size(), packed[s].size());
    for (std::size_t i = 0; i < plain[s].size(); ++i)
    {
      // Numpress is lossy, so the limits have a fixed and a relative part: at m/z 445.34 about
      // 5.5e-4, and for an intensity of 1000 a difference of 1.5.
      EXPECT_NEAR(packed[s][i].getMZ(), plain[s][i].getMZ(), 1e-4 + 1e-6 * plain[s][i].getMZ());
      EXPECT_NEAR(packed[s][i].getIntensity(), plain[s][i].getIntensity(), 1e-3 * plain[s][i].getIntensity() + 0.5);
    }
  }
  ASSERT_EQ(plain.getChromatograms().size(), packed.getChromatograms().size());
  // For chromatograms only the number of points is compared, not their values.
  for (std::size_t c = 0; c < plain.getChromatograms().size(); ++c)
    EXPECT_EQ(plain.getChromatograms()[c].size(), packed.getChromatograms()[c].size());
}

TEST(RealFiles, MetadataOfThePsiExampleArrives)
{
  TARVEX_SHARED_FILE(path, "data/mzml/tiny.pwiz.1.1.mzML");
  PeakMap map;
  MzMLFile().load(path, map);
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.getChromatograms().size(), 2u);
  // The MS2 spectrum: precursor from the selected ion, activation, scan start time in minutes.
  const auto& ms2 = map[1];
  EXPECT_EQ(ms2.getMSLevel(), 2u);
  ASSERT_EQ(ms2.getPrecursors().size(), 1u);
  EXPECT_DOUBLE_EQ(ms2.getPrecursors()[0].getMZ(), 445.34);
  EXPECT_EQ(ms2.getPrecursors()[0].getCharge(), 2);
  EXPECT_FALSE(ms2.getPrecursors()[0].getActivationMethods().empty());
  // The file states minutes and the map holds seconds: 5.8905 minutes are 353.43 seconds.
  EXPECT_NEAR(map[0].getRT(), 5.8905 * 60, 1e-9);
  EXPECT_FALSE(map.getInstrument().getName().empty());
  // Fails only if both lists are empty; one filled list is enough.
  EXPECT_FALSE(map.getSourceFiles().empty() && map.getContacts().empty());
}
