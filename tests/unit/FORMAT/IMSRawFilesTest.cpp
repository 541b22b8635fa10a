/*
 * Feeds hand-made binary and text files to the two raw data readers and checks the spectra, meta
 * values, console text and exceptions that come out. A test first puts voltage, intensity unit and
 * dead time into a map, then has the fixture write the content to a temporary file and load it
 * into that map. The readers take their conditions from the map, so these must be set before
 * loading. Binary input is composed field by field, which lets tests cut it at a chosen byte, and
 * the line matcher of the text reader is compared with a regular expression.
 */
#include "support/TempDirectory.h"

#include <Tarvex/FORMAT/IMSCsvFile.h>
#include <Tarvex/FORMAT/IMSDatFile.h>
#include <Tarvex/FORMAT/IMSRawFile.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace Tarvex;
namespace fs = std::filesystem;

namespace
{
  /// Bytes of a .dat file, written big-endian by hand.
  class DatBytes
  {
  public:
    DatBytes& int32(std::int32_t value)
    {
      // The cast to unsigned keeps a negative value from being sign-extended to 64 bits: -2
      // becomes 0xfffffffe and is written as ff ff ff fe.
      return bigEndian(static_cast<std::uint32_t>(value), 4);
    }
    DatBytes& float64(double value)
    {
      std::uint64_t bits;
      std::memcpy(&bits, &value, 8);
      return bigEndian(bits, 8);
    }
    // Takes 8 + 8 + 4 = 20 bytes. The record length counts samples, not bytes.
    DatBytes& header(double set_freq, double true_freq, std::int32_t record_length)
    {
      return float64(set_freq).float64(true_freq).int32(record_length);
    }
    // The number of samples is not checked against the header, so a caller can describe a file
    // that contradicts itself. A record takes 4 + 8 * n bytes, or 28 for three samples.
    DatBytes& record(std::int32_t time_stamp, std::initializer_list<double> samples)
    {
      int32(time_stamp);
      for (double sample : samples) float64(sample);
      return *this;
    }
    // Drops bytes from the end. `bytes` must not exceed the current size, or the unsigned
    // subtraction wraps around.
    DatBytes& cut(std::size_t bytes)
    {
      bytes_.resize(bytes_.size() - bytes);
      return *this;
    }
    const std::string& str() const { return bytes_; }

  private:
    // Starts with the highest byte, whatever the byte order of the machine: with width 4 the
    // shifts are 24, 16, 8 and 0, so 500 gives 00 00 01 f4.
    DatBytes& bigEndian(std::uint64_t value, int width)
    {
      for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((value >> shift) & 0xff));
      return *this;
    }
    std::string bytes_;
  };

  /// A map with the conditions the tool sets before reading.
  PeakMap conditions(double u = 1.0, const String& unit = "V", double dead_time = 0.0)
  {
    PeakMap map;
    map.setMetaValue("U", u);
    map.setMetaValue("intens_unit", unit);
    map.setMetaValue("dead_time_rt", dead_time);
    return map;
  }

  class RawFileReaders : public ::testing::Test
  {
  protected:
    String write(const std::string& name, const std::string& content) { return dir_.write(name, content); }

    /// Reads `content` as a .dat file into `map`; returns the console text.
    std::string readDat(const std::string& content, PeakMap& map)
    {
      std::ostringstream out;
      // The fixed name in.dat is also what the refusal test looks for in the error message.
      IMSDatFile::load(write("in.dat", content), map, out);
      return out.str();
    }
    std::string readCsv(const std::string& content, PeakMap& map)
    {
      std::ostringstream out;
      IMSCsvFile::load(write("in.csv", content), map, out);
      return out.str();
    }

    Tarvex::Test::TempDirectory dir_;
  };

  // A failed size check returns from this helper only; the calling test goes on.
  void expectPeaks(const PeakMap::SpectrumType& spectrum, std::vector<std::pair<double, float>> expected)
  {
    ASSERT_EQ(spectrum.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      EXPECT_DOUBLE_EQ(spectrum[i].getPos(), expected[i].first) << "peak " << i;
      EXPECT_FLOAT_EQ(spectrum[i].getIntensity(), expected[i].second) << "peak " << i;
    }
  }
}

TEST_F(RawFileReaders, DatRecordBecomesSpectrumOnDriftAxis)
{
  PeakMap map = conditions();
  // The drift step is 1000 / 500 Hz = 2 ms, which puts the samples at 0, 2 and 4. The time stamp
  // of 2500 ms becomes 2.5 s, and 0.1 V becomes 100 mV.
  const std::string console = readDat(DatBytes().header(500.0, 500.0, 3).record(2500, {0.1, 0.2, 0.3}).str(), map);

  ASSERT_EQ(map.size(), 1u);
  EXPECT_DOUBLE_EQ(map[0].getRT(), 2.5);
  expectPeaks(map[0], {{0.0, 100.0f}, {2.0, 200.0f}, {4.0, 300.0f}});
  EXPECT_EQ(map[0].getNativeID(), "scan=1");
  EXPECT_EQ(map[0].getMSLevel(), 1u);

  EXPECT_EQ(map.getMetaValue("setSampleFreq").valueType(), DataValue::DOUBLE_VALUE);
  EXPECT_EQ(static_cast<double>(map.getMetaValue("trueSampleFreq")), 500.0);
  EXPECT_EQ(map.getMetaValue("recordLength").valueType(), DataValue::INT_VALUE);
  EXPECT_EQ(static_cast<int>(map.getMetaValue("recordLength")), 3);
  EXPECT_EQ(console, "reading: \nsetSampleFreq: 500\ntrueSampleFreq: 500\nrecLen: 3\nreading spectra: \n");
}

TEST_F(RawFileReaders, DatConditionsShapeTheSpectra)
{
  // Two records; the dead time moves them to earlier retention times or drops them.
  const std::string file = DatBytes().header(500.0, 500.0, 3).record(2500, {0.1, 0.2, 0.3}).record(3500, {1.0, -2.0, 0.5}).str();
  struct Case
  {
    const char* name;
    double u;
    const char* unit;
    double dead_time;
    std::vector<double> rts;
    std::vector<float> first_intensities;
  };
  // Dead time is subtracted from the retention time, 2.5 - 2 = 0.5, and a record that falls below
  // zero is dropped: 2.5 - 3 = -0.5. Of U only the sign matters, as 10 does not scale the values
  // while -10 negates them. The factor of 1000 applies to "V" and not to "mV".
  const Case cases[] = {
      {"dead time 2", 10.0, "V", 2.0, {0.5, 1.5}, {100.0f, 200.0f, 300.0f}},
      {"dead time 3 skips the first record", 10.0, "V", 3.0, {0.5}, {1000.0f, -2000.0f, 500.0f}},
      {"negative U negates", -10.0, "V", 0.0, {2.5, 3.5}, {-100.0f, -200.0f, -300.0f}},
      {"mV taken as it stands", 10.0, "mV", 0.0, {2.5, 3.5}, {0.1f, 0.2f, 0.3f}},
      {"negative U with mV", -10.0, "mV", 0.0, {2.5, 3.5}, {-0.1f, -0.2f, -0.3f}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    PeakMap map = conditions(c.u, c.unit, c.dead_time);
    readDat(file, map);
    ASSERT_EQ(map.size(), c.rts.size());
    for (std::size_t i = 0; i < c.rts.size(); ++i)
    {
      EXPECT_DOUBLE_EQ(map[i].getRT(), c.rts[i]);
      // Numbers count the spectra kept, so after a dropped record the first one kept is still
      // scan=1.
      EXPECT_EQ(map[i].getNativeID(), "scan=" + std::to_string(i + 1));
    }
    expectPeaks(map[0], {{0.0, c.first_intensities[0]}, {2.0, c.first_intensities[1]}, {4.0, c.first_intensities[2]}});
  }
}

TEST_F(RawFileReaders, DatTruncatedRecordKeepsWholeSamples)
{
  // The two frequencies differ on purpose: the true one, 250 Hz, gives a step of 4 ms, while the
  // set one would give 2 ms.
  const DatBytes two_records = DatBytes().header(500.0, 250.0, 3).record(100, {1.0, 2.0, 3.0}).record(200, {4.0, 5.0, 6.0});
  struct Case
  {
    const char* name;
    std::size_t cut;
    std::vector<std::size_t> sizes;
  };
  // The last record has 28 bytes. Cutting 3 spoils one sample and leaves two, and cutting 24
  // leaves the time stamp alone, which still makes an empty spectrum. Cutting 26 leaves half a
  // time stamp, and no spectrum results.
  const Case cases[] = {
      {"complete", 0, {3, 3}},
      {"inside the last sample", 3, {3, 2}},
      {"after the first sample", 16, {3, 1}},
      {"right after the time stamp", 24, {3, 0}},
      {"inside the time stamp", 26, {3}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    PeakMap map = conditions(1.0, "mV");
    // cut() changes its object, so each case works on a copy of the two records.
    readDat(DatBytes(two_records).cut(c.cut).str(), map);
    ASSERT_EQ(map.size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(map[i].size(), c.sizes[i]);
    if (map.size() == 2 && !map[1].empty())
    {
      EXPECT_DOUBLE_EQ(map[1].getRT(), 0.2);
      EXPECT_FLOAT_EQ(map[1][0].getIntensity(), 4.0f);
      EXPECT_DOUBLE_EQ(map[1].back().getPos(), (map[1].size() - 1) * 4.0);
    }
  }
}

TEST_F(RawFileReaders, DatSkippedRecordCutShortEndsReading)
{
  // The record lies at 1 s, before the dead time of 5 s, so it is skipped. Only 18 of its 28 bytes
  // exist, and skipping past the end must finish the reading instead of failing or repeating.
  PeakMap map = conditions(1.0, "V", 5.0);
  readDat(DatBytes().header(500.0, 500.0, 3).record(1000, {1.0, 2.0, 3.0}).cut(10).str(), map);
  EXPECT_TRUE(map.empty());
}

TEST_F(RawFileReaders, DatHeaderCutShortSetsOnlyFieldsRead)
{
  const std::string header = DatBytes().header(510.0, 500.0, 3).str();
  struct Case
  {
    std::size_t length;
    bool set_freq, true_freq;
  };
  // The fields end at bytes 8, 16 and 20. A length one below a boundary must not set the field, so
  // 7 and 15 lack what 8 and 16 have, and 19 still lacks the record length.
  const Case cases[] = {{0, false, false}, {7, false, false}, {8, true, false}, {15, true, false}, {16, true, true}, {19, true, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.length);
    PeakMap map = conditions();
    readDat(header.substr(0, c.length), map);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.metaValueExists("setSampleFreq"), c.set_freq);
    EXPECT_EQ(map.metaValueExists("trueSampleFreq"), c.true_freq);
    EXPECT_FALSE(map.metaValueExists("recordLength"));
    EXPECT_TRUE(map.metaValueExists("U"));
  }
}

TEST_F(RawFileReaders, DatProgressDotsEveryHundredSpectra)
{
  DatBytes bytes;
  bytes.header(1.0, 1.0, 2);
  for (int t = 0; t < 250; ++t) bytes.record(t, {1.0, 2.0});
  PeakMap map = conditions();
  const std::string console = readDat(bytes.str(), map);
  ASSERT_EQ(map.size(), 250u);
  EXPECT_EQ(map[249].getNativeID(), "scan=250");
  // 250 spectra give a dot at 100 and one at 200; the remaining 50 give none.
  EXPECT_NE(console.find("reading spectra: ..\n"), std::string::npos) << console;
}

TEST_F(RawFileReaders, DatHeaderThatCannotDescribeADriftAxisIsRefused)
{
  // 500 with its bytes swapped reads as a tiny positive frequency: drift times beyond any double.
  // Records of 0 or 1 samples would make every 4 (or 12) bytes of any file a spectrum.
  const double swapped_500 = std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(500.0)));
  // Makes sure that the swapped value passes a test for a positive frequency, so that the refusal
  // has to come from the check of the drift axis.
  ASSERT_GT(swapped_500, 0.0);
  // With a record length of 0 a record is just its time stamp, so these 4000 bytes would otherwise
  // read as 1000 empty spectra.
  DatBytes stamps = DatBytes().header(500.0, 500.0, 0);
  for (int t = 0; t < 1000; ++t) stamps.int32(t);
  struct Case
  {
    std::string file;
    const char* message;
  };
  for (const Case& c : {Case{DatBytes().header(500.0, 0.0, 3).record(1, {1, 2, 3}).str(), "sample frequency"},
                        Case{DatBytes().header(500.0, -500.0, 3).str(), "sample frequency"},
                        Case{DatBytes().header(500.0, 500.0, -2).record(1, {1, 2, 3}).str(), "record length"},
                        Case{stamps.str(), "record length in the header is 0;"},
                        Case{DatBytes().header(500.0, 500.0, 1).record(1, {1}).record(2, {2}).str(),
                             "records of at least 2 samples"},
                        Case{DatBytes().header(500.0, swapped_500, 3).record(1, {1, 2, 3}).str(), "finite drift axis"}})
  {
    SCOPED_TRACE(c.message);
    PeakMap map = conditions();
    try
    {
      readDat(c.file, map);
      ADD_FAILURE() << "no exception";
    }
    catch (const Exception::ParseError& e)
    {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("in.dat"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(map.empty());
  }
}

TEST_F(RawFileReaders, MissingFileIsAnIOExceptionNamingIt)
{
  PeakMap map = conditions();
  std::ostringstream out;
  const String missing = dir_.file("missing.dat");
  // Both loaders have the same signature, so one loop can call them through function pointers.
  for (auto reader : {&IMSDatFile::load, &IMSCsvFile::load})
  {
    try
    {
      reader(missing, map, out);
      FAIL() << "no exception";
    }
    catch (const Exception::IOException& e)
    {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
      EXPECT_STREQ(e.getFile(), "src/velt/DriftRawIngest");
    }
  }
  EXPECT_TRUE(map.empty());
  // A failed load leaves the conditions in the map.
  EXPECT_TRUE(map.metaValueExists("U"));
}

TEST_F(RawFileReaders, CsvGrammar)
{
  PeakMap map = conditions(1.0, "V");
  const std::string console =
      readCsv("Drift time;Intensity\n0.001;5;x\nabc\n.5;1\n-0.002;-1.5e-3\n1e-3;2E+1\n0.0005;7.\n", map);

  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].getRT(), -1.0);
  EXPECT_EQ(map[0].getMSLevel(), 1u);
  EXPECT_EQ(map[0].getNativeID(), "scan=1");
  // Times go from seconds to milliseconds and volts to millivolts: 0.001 and 5 become 1.0 and
  // 5000. The peaks keep the order of the file, with negative and repeated positions, and are not
  // sorted.
  expectPeaks(map[0], {{1.0, 5000.0f}, {-2.0, -1.5f}, {1.0, 20000.0f}, {0.5, 7000.0f}});
  EXPECT_EQ(console,
            "reading: \nreading spectra: "
            "Could not read data from line: Drift time;Intensity (line 1)\n"
            "Could not read data from line: abc (line 3)\n"
            "Could not read data from line: .5;1 (line 4)\n"
            "\n");
}

TEST_F(RawFileReaders, CsvLongLinesAreReportedAndSkippedInLinearTime)
{
  // runs of digits that the grammar cannot end with ";": a backtracking match explodes on them
  const std::string digits(100000, '7');
  PeakMap map = conditions(1.0, "mV");
  const std::string console = readCsv("0.001;1\n" + digits + "\n-" + digits + "e\n0.002;3\n", map);
  ASSERT_EQ(map.size(), 1u);
  expectPeaks(map[0], {{1.0, 1.0f}, {2.0, 3.0f}});
  const std::string shown = digits.substr(0, 200);
  EXPECT_TRUE(console.find("Could not read data from line: " + shown + "... (line 2)\n") != std::string::npos);
  EXPECT_TRUE(console.find("Could not read data from line: -" + shown.substr(1) + "... (line 3)\n") !=
              std::string::npos);
}

TEST(CsvDataLine, MatchesLikeTheBacktrackingGrammarOnEveryShortLine)
{
  const boost::regex grammar(R"((-?\d+\.?\d*[eE]?[-+]?[0-9]*);(-?\d+\.?\d*[eE]?[-+]?[0-9]*).*)", boost::regex::perl);
  // One character for each role in the grammar: digit, point, exponent, the two signs, separator
  // and anything else.
  const std::string alphabet = "1.e-+;x";
  std::vector<std::string> lines{""};
  // Builds the lines length by length, extending those of the previous length, which lie from
  // `begin` to `end`. `end` is taken before the loop because the vector grows inside it. Up to
  // length 6 this gives 1 + 7 + 49 + ... + 117649 = 137257 lines.
  for (std::size_t begin = 0, length = 1; length <= 6; ++length)
  {
    const std::size_t end = lines.size();
    for (std::size_t i = begin; i < end; ++i)
    {
      for (char c : alphabet) lines.push_back(lines[i] + c);
    }
    begin = end;
  }
  std::string drift, intensity;
  for (const std::string& line : lines)
  {
    boost::smatch expected;
    const bool matches = boost::regex_match(line, expected, grammar);
    // Stops at the first difference, since one mistake in the matcher could otherwise print
    // thousands of failures.
    ASSERT_EQ(IMSCsvFile::matchDataLine(line, drift, intensity), matches) << "'" << line << "'";
    if (!matches) continue;
    EXPECT_EQ(drift, expected[1].str()) << "'" << line << "'";
    EXPECT_EQ(intensity, expected[2].str()) << "'" << line << "'";
  }
}

TEST_F(RawFileReaders, CsvWindowsLineEndsReadLikeLineFeeds)
{
  const std::string lf = "time;value\n0.001;0.25\n0.002;-0.5;extra\n\n0.003;1\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  PeakMap from_lf = conditions(-1.0, "mV");
  PeakMap from_crlf = conditions(-1.0, "mV");
  const std::string lf_console = readCsv(lf, from_lf);
  // Equal console text means that the carriage return does not show up in the reported lines
  // either, such as the title and the empty line.
  EXPECT_EQ(readCsv(crlf, from_crlf), lf_console);
  EXPECT_EQ(from_crlf[0], from_lf[0]);
  expectPeaks(from_lf[0], {{1.0, -0.25f}, {2.0, 0.5f}, {3.0, -1.0f}});
}

TEST_F(RawFileReaders, CsvValueThatIsNoNumberNamesTheLine)
{
  // The grammar lets these through, because exponent digits are optional and a sign may follow
  // without an "e", but they are no complete numbers. Such a line ends the reading with an error,
  // unlike one that does not match at all.
  for (const char* bad : {"5e;1", "1;1-2", "1;2e+"})
  {
    SCOPED_TRACE(bad);
    PeakMap map = conditions();
    try
    {
      readCsv(std::string("0.001;1\n") + bad + "\n", map);
      FAIL() << "no exception";
    }
    catch (const Exception::ParseError& e)
    {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
    // The valid first line leaves no spectrum behind: the map is filled only when the whole file
    // was read.
    EXPECT_TRUE(map.empty());
  }
}

// A field of a million digits is no number: the message shows its start and the line number,
// not the field and the line in full.
TEST_F(RawFileReaders, CsvNumberErrorsAreShortened)
{
  // Fits the grammar but lies far beyond the range of a double: a 1 with 524288 zeros, times ten
  // to the power 999999.
  const std::string huge = "1" + std::string(1 << 19, '0') + "e999999";
  PeakMap map = conditions();
  try
  {
    readCsv("0.001;1\n0.002;" + huge + ";x\n", map);
    FAIL() << "no exception";
  }
  catch (const Exception::ParseError& e)
  {
    const std::string message = e.what();
    EXPECT_LT(message.size(), 600u);
    EXPECT_NE(message.find("' is no number in line 2 of '"), std::string::npos) << message;
  }
  PeakMap endless = conditions();
  // The same without an exponent or a final line feed: two million digits alone overflow too.
  EXPECT_THROW(readCsv("0.001;1\n0.002;" + std::string(2 << 20, '5'), endless), Exception::ParseError);
}

TEST_F(RawFileReaders, CsvProgressCountsEveryLine)
{
  std::string content;
  for (int i = 0; i < 150; ++i) content += i % 2 ? "x\n" : "0.001;1\n";
  PeakMap map = conditions();
  const std::string console = readCsv(content, map);
  EXPECT_EQ(map[0].size(), 75u);
  EXPECT_EQ(std::count(console.begin(), console.end(), '.'), 1);
}

