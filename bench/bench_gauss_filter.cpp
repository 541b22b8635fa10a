// GaussFilter::smoothMap on 1000 spectra x 5000 evenly spaced points (spacing 0.01) with
// kernels that reach 1 and 150 points to each side (widths of 3 and 301 points).
//
//   bench_gauss_filter [benchmark options]
//   bench_gauss_filter --once POINTS      one smoothing of the map, prints its seconds
//
// scipy.ndimage.gaussian_filter1d with sigma = POINTS / 8 and radius = (POINTS - 1) / 2 does
// the same work (bench/compare_smoothing_and_threads.py runs both).
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

using namespace Tarvex;

namespace
{
  constexpr std::size_t spectra = 1000;
  constexpr std::size_t points = 5000;
  constexpr double spacing = 0.01;

  PeakMap profileMap()
  {
    PeakMap map;
    for (std::size_t s = 0; s < spectra; ++s)
    {
      MSSpectrum<Peak1D> spectrum;
      spectrum.reserve(points);
      for (std::size_t j = 0; j < points; ++j)
      {
        const double x = spacing * static_cast<double>(j);
        const double peak = 1000.0 * std::exp(-0.5 * std::pow((x - 17.6) / 0.3, 2));
        spectrum.push_back(Peak1D(x, static_cast<float>(5.0 + peak + static_cast<double>((j * 7 + s * 13) % 11))));
      }
      map.push_back(std::move(spectrum));
    }
    return map;
  }

  GaussFilter filterOverPoints(double kernel_points)
  {
    GaussFilter filter;
    Param parameters = filter.getDefaults();
    parameters.setValue("gaussian_width", kernel_points * spacing);
    filter.setParameters(parameters);
    return filter;
  }

  void BM_GaussSmoothMap(benchmark::State& state)
  {
    GaussFilter filter = filterOverPoints(static_cast<double>(state.range(0)));
    const PeakMap original = profileMap();
    for (auto _ : state)
    {
      state.PauseTiming();
      PeakMap map = original;
      state.ResumeTiming();
      filter.smoothMap(map);
      benchmark::ClobberMemory();
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * spectra * points), benchmark::Counter::kIsRate);
  }
  BENCHMARK(BM_GaussSmoothMap)->Arg(3)->Arg(301)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--once")
  {
    GaussFilter filter = filterOverPoints(std::stod(argv[2]));
    PeakMap map = profileMap();
    const auto start = std::chrono::steady_clock::now();
    filter.smoothMap(map);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", seconds.count());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
