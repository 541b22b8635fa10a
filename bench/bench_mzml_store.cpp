// Speed of MzMLFile::store (zlib) at 1 and at several threads of array compression.
//
//   MZML_BENCH_SPECTRA=N MZML_BENCH_PEAKS=P bench_mzml_store [benchmark options]
//
// Generates an IMS-like map of N spectra with P peaks each (defaults 2000 x 2000, about 30 MB
// of zlib mzML) and stores it into the temporary directory. Reports MB/s of written file and
// peaks/s. With MZML_BENCH_KEEP=path the last stored file is kept there (compare_mzml_store.sh
// converts it with msconvert). The document is the same at every thread count.

#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace
{
  using namespace Tarvex;
  using PeakMap = MSExperiment<Peak1D, ChromatogramPeak>;

  std::size_t fromEnvironment(const char* name, std::size_t fallback)
  {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
  }

  /// Drift spectra with two Gaussian peaks on a noisy baseline, as an IMS measurement has them.
  const PeakMap& benchmarkMap()
  {
    static const PeakMap map = [] {
      const std::size_t spectra = fromEnvironment("MZML_BENCH_SPECTRA", 2000);
      const std::size_t peaks = fromEnvironment("MZML_BENCH_PEAKS", 2000);
      PeakMap result;
      std::mt19937 random(11);
      std::normal_distribution<float> noise(0.0f, 3.0f);
      for (std::size_t i = 0; i < spectra; ++i)
      {
        PeakMap::SpectrumType spectrum;
        spectrum.setRT(0.05 * static_cast<double>(i));
        spectrum.setNativeID("scan=" + String(static_cast<unsigned long long>(i + 1)));
        spectrum.setMSLevel(1);
        spectrum.reserve(peaks);
        for (std::size_t p = 0; p < peaks; ++p)
        {
          double drift = 0.02 * static_cast<double>(p) / static_cast<double>(peaks) * 1000.0 / 20.0;
          double signal = 800.0 * std::exp(-0.5 * std::pow((drift - 6.1) / 0.2, 2)) +
                          200.0 * std::exp(-0.5 * std::pow((drift - 8.0 - 0.0005 * i) / 0.3, 2));
          spectrum.push_back(Peak1D(drift, static_cast<float>(signal) + 50.0f + noise(random)));
        }
        result.addSpectrum(std::move(spectrum));
      }
      return result;
    }();
    return map;
  }

  void BM_StoreZlib(benchmark::State& state)
  {
    setThreadCount(static_cast<int>(state.range(0)));
    const PeakMap& map = benchmarkMap();
    const char* keep = std::getenv("MZML_BENCH_KEEP");
    const std::filesystem::path file =
        keep ? std::filesystem::path(keep) : std::filesystem::temp_directory_path() / "bench_mzml_store.mzML";
    MzMLFile mzml;
    mzml.setLogType(ProgressLogger::NONE);
    mzml.getOptions().setCompression(true);
    std::size_t peaks = 0;
    for (const auto& spectrum : map) peaks += spectrum.size();

    std::uintmax_t bytes = 0;
    for (auto _ : state)
    {
      mzml.store(file.string(), map);
      bytes = std::filesystem::file_size(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["peaks/s"] =
        benchmark::Counter(static_cast<double>(peaks) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    if (!keep) std::filesystem::remove(file);
  }
}

BENCHMARK(BM_StoreZlib)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
