// RT resampling of DriftMapSlicer on a map of 1000 spectra x 5000 drift points: Gaussian
// smoothing and moving average over RT (through two transpositions), then every n-th spectrum
// kept. The moving average must cost the same for any window; compare window 3 and 301.
#include "DriftMapSlicerAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Tarvex;

namespace
{
  constexpr std::size_t spectra = 1000;
  constexpr std::size_t drift_points = 5000;

  const PeakMap& imsMap()
  {
    static const PeakMap map = [] {
      PeakMap m;
      for (std::size_t s = 0; s < spectra; ++s)
      {
        MSSpectrum<Peak1D> spectrum;
        spectrum.setRT(0.1 * static_cast<double>(s));
        spectrum.reserve(drift_points);
        for (std::size_t j = 0; j < drift_points; ++j)
        {
          const double drift = 0.01 * static_cast<double>(j);
          const double rip = 1000.0 * std::exp(-0.5 * std::pow((drift - 17.6) / 0.3, 2));
          const double analyte = 300.0 * std::exp(-0.5 * std::pow((drift - 24.0) / 0.25, 2) -
                                                  0.5 * std::pow((s * 0.1 - 50.0) / 3.0, 2));
          spectrum.push_back(Peak1D(drift, static_cast<float>(5.0 + rip + analyte + (j * 7 + s * 13) % 11)));
        }
        m.push_back(std::move(spectrum));
      }
      return m;
    }();
    return map;
  }

  void runResampling(benchmark::State& state, DriftMapSlicerAlgorithm::RTResampleMode mode, unsigned step, const Param& gauss)
  {
    for (auto _ : state)
    {
      state.PauseTiming();
      PeakMap map = imsMap();
      state.ResumeTiming();
      String problem;
      benchmark::DoNotOptimize(DriftMapSlicerAlgorithm::resampleRetentionTime(map, step, mode, gauss, problem));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(spectra * drift_points));
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * spectra * drift_points, benchmark::Counter::kIsRate);
  }

  void BM_RTResampleGauss(benchmark::State& state)
  {
    Param gauss = GaussFilter().getDefaults();
    gauss.setValue("gaussian_width", static_cast<double>(state.range(0)) / 10.0); // seconds
    runResampling(state, DriftMapSlicerAlgorithm::RTResampleMode::Gauss, 3, gauss);
  }

  /// The window is 2 * floor(step / 2) + 1 spectra.
  void BM_RTResampleMovingAverage(benchmark::State& state)
  {
    runResampling(state, DriftMapSlicerAlgorithm::RTResampleMode::MovingAverage, static_cast<unsigned>(state.range(0)), Param());
  }

  /// One transposition (the moving average and the Gaussian modes do two).
  void BM_Transpose(benchmark::State& state)
  {
    for (auto _ : state)
    {
      state.PauseTiming();
      PeakMap map = imsMap();
      state.ResumeTiming();
      IMSTranspose::transpose(map);
      benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * spectra * drift_points, benchmark::Counter::kIsRate);
  }

  /// The same map with scans of uneven length (the last 0 to 99 points cut off), so that the
  /// scans no longer share one grid.
  void BM_TransposeUnevenGrids(benchmark::State& state)
  {
    static const PeakMap uneven = [] {
      PeakMap m = imsMap();
      for (std::size_t s = 0; s < m.size(); ++s) m[s].resize(drift_points - (s * 37) % 100);
      return m;
    }();
    std::size_t points = 0;
    for (const auto& spectrum : uneven) points += spectrum.size();
    for (auto _ : state)
    {
      state.PauseTiming();
      PeakMap map = uneven;
      state.ResumeTiming();
      IMSTranspose::transpose(map);
      benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate);
  }

  void BM_RTResampleSimple(benchmark::State& state)
  {
    runResampling(state, DriftMapSlicerAlgorithm::RTResampleMode::Simple, 3, Param());
  }
}

// Gaussian width in tenths of a second (8 sigma): 1 s covers about 5 scans to each side.
BENCHMARK(BM_RTResampleGauss)->ArgName("width_ds")->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RTResampleMovingAverage)->ArgName("step")->Arg(3)->Arg(301)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transpose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransposeUnevenGrids)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RTResampleSimple)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
