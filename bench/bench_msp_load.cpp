// Load speed of MSP spectral libraries: the largest library of the shared identification data.
//
//   bench_msp_load [benchmark options]
//
// Looks in $TARVEX_SHARED/data/id (default: ../shared beside the checkout) or takes the file
// named by TARVEX_BENCH_MSP. Prints spectra/s and MB/s of input.

#include <Tarvex/FORMAT/MSPFile.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{
  namespace fs = std::filesystem;

  // Set once in main, before the benchmarks run; BM_LoadMSP reads it because a benchmark function
  // gets no path of its own.
  fs::path g_file;

  // Compares the .msp files directly in the data directory, without descending into
  // subdirectories. With the error code passed in, a missing directory gives an empty loop instead
  // of an exception, so the result is then an empty path, which main reports.
  fs::path largestLibrary()
  {
    const char* shared = std::getenv("TARVEX_SHARED");
    // The three parent_path() steps drop the file name, bench and the checkout:
    // /a/tarvex/bench/bench_msp_load.cpp leads to /a/shared/data/id.
    const fs::path dir = (shared ? fs::path(shared) : fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared") / "data" / "id";
    fs::path best;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
    {
      if (entry.path().extension() != ".msp") continue;
      // The test for an empty path must come first, since file_size throws on a path that does not
      // exist.
      if (best.empty() || entry.file_size() > fs::file_size(best)) best = entry.path();
    }
    return best;
  }

  void BM_LoadMSP(benchmark::State& state)
  {
    const auto size = static_cast<double>(fs::file_size(g_file));
    size_t spectra = 0;
    for (auto _ : state)
    {
      std::vector<Tarvex::PeptideIdentification> ids;
      Tarvex::RichPeakMap library;
      Tarvex::MSPFile().load(g_file.string(), ids, library);
      spectra = library.size();
      benchmark::DoNotOptimize(library.size());
    }
    // This kind of counter is multiplied by the number of iterations before the division by time,
    // so it takes the figures of one load, not a sum.
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(spectra), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(size / 1.0e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["spectra"] = static_cast<double>(spectra);
  }

  BENCHMARK(BM_LoadMSP)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
}

int main(int argc, char** argv)
{
  const char* given = std::getenv("TARVEX_BENCH_MSP");
  // A named file wins outright: if it does not exist, the program stops with the message below and
  // does not fall back to the search.
  g_file = given ? fs::path(given) : largestLibrary();
  if (g_file.empty() || !fs::exists(g_file))
  {
    std::cerr << "no MSP library found (set TARVEX_SHARED or TARVEX_BENCH_MSP)\n";
    return 1;
  }
  std::cout << "input: " << g_file << ", " << fs::file_size(g_file) / 1.0e6 << " MB\n";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
