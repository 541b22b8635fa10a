// Documents written by the store are checked by independent tools: xmllint against the
// published schemas, a Python check of the index offsets and the SHA-1, pymzml read-back,
// and a conversion by ProteoWizard's msconvert.
#include "support/MzMLWriterSupport.h"

#include <iomanip>

using namespace Tarvex;
using namespace Tarvex::Test;

namespace
{
  const std::string checker = std::string(TARVEX_SOURCE) + "/tests/unit/FORMAT/check_mzml.py";

  void writeNumbers(std::ostream& out, const std::vector<double>& values)
  {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
    out << ']';
  }

  /// What the checker compares against: ids, RTs and arrays of the map, and the options.
  void writeExpectation(const std::string& path, const PeakMap& map, const PeakFileOptions& options)
  {
    std::ofstream out(path);
    out << std::setprecision(17);
    out << "{\"indexed\":" << (options.getWriteIndex() ? "true" : "false")
        << ",\"mz32\":" << (options.getMz32Bit() ? "true" : "false")
        << ",\"int32\":" << (options.getIntensity32Bit() ? "true" : "false")
        << ",\"numpress\":"
        << (options.getNumpressConfigurationMassTime().np_compression != MSNumpressCoder::NONE ? "true" : "false")
        << ",\"spectra\":[";
    for (std::size_t i = 0; i < map.size(); ++i)
    {
      std::vector<double> mz, intensity;
      for (const Peak1D& peak : map[i])
      {
        mz.push_back(peak.getPos());
        intensity.push_back(peak.getIntensity());
      }
      out << (i ? "," : "") << "{\"id\":\"" << map[i].getNativeID() << "\",\"rt\":" << map[i].getRT() << ",\"mz\":";
      writeNumbers(out, mz);
      out << ",\"intensity\":";
      writeNumbers(out, intensity);
      out << '}';
    }
    out << "],\"chromatograms\":[";
    const auto& chromatograms = map.getChromatograms();
    for (std::size_t i = 0; i < chromatograms.size(); ++i)
    {
      std::vector<double> time, intensity;
      for (const ChromatogramPeak& point : chromatograms[i])
      {
        time.push_back(point.getRT());
        intensity.push_back(point.getIntensity());
      }
      out << (i ? "," : "") << "{\"id\":\"" << chromatograms[i].getNativeID() << "\",\"time\":";
      writeNumbers(out, time);
      out << ",\"intensity\":";
      writeNumbers(out, intensity);
      out << '}';
    }
    out << "]}\n";
  }

  struct Variant
  {
    const char* name;
    bool index;
    bool zlib;
    bool mz32;
    bool int32;
  };

  class ExternalReaders : public ::testing::TestWithParam<Variant>
  {
  };
}

TEST_P(ExternalReaders, ValidateIndexAndReadBack)
{
  TARVEX_SHARED_FILE(schemas, "cv/schema");
  const Variant& variant = GetParam();
  PeakMap map = makeRealisticMap();
  PeakFileOptions options;
  options.setWriteIndex(variant.index);
  options.setCompression(variant.zlib);
  options.setMz32Bit(variant.mz32);
  options.setIntensity32Bit(variant.int32);
  TempDirectory folder;
  const std::string file = folder.file(std::string(variant.name) + ".mzML");
  const std::string expect = folder.file("expect.json");
  MzMLFile mzml;
  mzml.setLogType(ProgressLogger::NONE);
  mzml.setOptions(options);
  mzml.store(file, map);
  writeExpectation(expect, map, options);

  EXPECT_EQ(run("/usr/bin/python3 " + checker + " " + file + " " + expect + " " + schemas), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, ExternalReaders,
                         ::testing::Values(Variant{"indexed_zlib_64", true, true, false, false},
                                           Variant{"indexed_plain_32", true, false, true, true},
                                           Variant{"plain_zlib_int32", false, true, false, true},
                                           Variant{"plain_raw_64", false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// This msconvert rejects integer and string arrays ("Unknown binary data type"), so its map
// carries float arrays only; it also reads MS-Numpress, which pymzml cannot.
TEST(ExternalReaders, MsconvertConvertsRealisticMap)
{
  if (run("command -v msconvert > /dev/null") != 0) GTEST_SKIP() << "msconvert not installed";
  TARVEX_SHARED_FILE(schemas, "cv/schema");
  PeakMap map = makeRealisticMap(120, 150, false);
  TempDirectory folder;
  for (bool numpress : {false, true})
  {
    SCOPED_TRACE(numpress ? "numpress" : "zlib");
    const std::string name = numpress ? "numpress" : "zlib";
    MzMLFile mzml;
    mzml.setLogType(ProgressLogger::NONE);
    mzml.getOptions().setCompression(true);
    if (numpress)
    {
      mzml.getOptions().setNumpressConfigurationMassTime(linearNumpress());
    }
    mzml.store(folder.file(name + ".mzML"), map);

    ASSERT_EQ(run("cd " + folder.path() + " && timeout 120 msconvert " + name +
                  ".mzML --mzML --64 -o out < /dev/null > msconvert.log 2>&1"),
              0)
        << readFile(folder.file("msconvert.log"));
    // The converted file (the converter's own writing of what it read) must hold the same
    // spectra, times and arrays; numpress is compared within its coding error.
    const std::string expect = folder.file(name + ".json");
    writeExpectation(expect, map, mzml.getOptions());
    EXPECT_EQ(run("/usr/bin/python3 " + checker + " " + folder.file("out/" + name + ".mzML") + " " + expect + " " +
                  schemas + " --any-index"),
              0);
  }
}
