// Import speed of the IMS .dat reader against the floor of reading the same file into memory.
//
//   bench_raw_ingest [benchmark options]
//   bench_raw_ingest --import FILE.dat      one import of FILE.dat, nothing else
//
// Uses the file named by TARVEX_BENCH_DAT, or writes a synthetic one of about 120 MB into the
// temporary directory (removed at the end). Prints MB/s of input for each step and the ratio of
// import time to read time.

#include "DriftRawIngestAlgorithm.h"

#include <Tarvex/FORMAT/IMSDatFile.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

namespace
{
  namespace fs = std::filesystem;

  fs::path g_file;

  void putBigEndian(std::vector<char>& out, std::uint64_t value, int width)
  {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
  }

  // 6000 records of 2500 samples (~120 MB): a reactant ion peak on an offset with noise.
  void writeSyntheticDat(const fs::path& path)
  {
    constexpr int kRecords = 6000;
    constexpr int kSamples = 2500;
    constexpr double kFrequency = 50000.0;
    std::mt19937_64 random(4);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::ofstream out(path, std::ios::binary);
    std::vector<char> bytes;
    putBigEndian(bytes, std::bit_cast<std::uint64_t>(kFrequency), 8);
    putBigEndian(bytes, std::bit_cast<std::uint64_t>(kFrequency), 8);
    putBigEndian(bytes, kSamples, 4);
    for (int record = 0; record < kRecords; ++record)
    {
      putBigEndian(bytes, static_cast<std::uint32_t>(record * 100), 4);
      for (int j = 0; j < kSamples; ++j)
      {
        const double drift_ms = j / kFrequency * 1000.0;
        const double value = 0.015 + 1.2 * std::exp(-0.5 * std::pow((drift_ms - 17.6) / 0.28, 2)) + noise(random);
        putBigEndian(bytes, std::bit_cast<std::uint64_t>(value), 8);
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.clear();
    }
  }

  void BM_ReadFileIntoMemory(benchmark::State& state)
  {
    const auto size = static_cast<std::size_t>(fs::file_size(g_file));
    for (auto _ : state)
    {
      std::vector<char> content(size);
      std::ifstream in(g_file, std::ios::binary);
      in.read(content.data(), static_cast<std::streamsize>(size));
      benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  }

  void BM_ImportDat(benchmark::State& state)
  {
    const auto size = static_cast<std::size_t>(fs::file_size(g_file));
    std::ostringstream console;
    for (auto _ : state)
    {
      Tarvex::PeakMap map;
      map.setMetaValue("U", 4830.0);
      map.setMetaValue("intens_unit", "V");
      map.setMetaValue("dead_time_rt", 0.0);
      map.setMetaValue("B", 0.0);
      Tarvex::IMSDatFile::load(g_file.string(), map, console);
      Tarvex::DriftRawIngestAlgorithm::subtractBaseline(map, Tarvex::DriftRawIngestAlgorithm::determineBaseline(map));
      benchmark::DoNotOptimize(map.size());
      console.str("");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  }

  BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
  BENCHMARK(BM_ImportDat)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

  /// Keeps the time per iteration of each benchmark for the ratio printed at the end.
  class RatioReporter : public benchmark::ConsoleReporter
  {
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs)
      {
        if (run.run_type == Run::RT_Iteration) seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    double time(const std::string& name) const
    {
      const auto it = seconds_.find(name);
      return it == seconds_.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> seconds_;
  };
}

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--import")
  {
    // one import of the file into memory, nothing written (timed from outside)
    Tarvex::PeakMap map;
    std::ostringstream console;
    Tarvex::IMSDatFile::load(argv[2], map, console);
    return map.empty() ? 1 : 0;
  }
  bool own_file = false;
  if (const char* given = std::getenv("TARVEX_BENCH_DAT"))
  {
    g_file = given;
  }
  else
  {
    g_file = fs::temp_directory_path() / "bench_raw_ingest.dat";
    writeSyntheticDat(g_file);
    own_file = true;
  }
  std::cout << "input: " << g_file << ", " << fs::file_size(g_file) / 1.0e6 << " MB\n";

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double read = reporter.time("BM_ReadFileIntoMemory");
  const double import = reporter.time("BM_ImportDat");
  if (read > 0.0 && import > 0.0)
  {
    std::cout << "import / read-into-memory time ratio: " << import / read << "\n";
  }
  if (own_file) fs::remove(g_file);
  return 0;
}
