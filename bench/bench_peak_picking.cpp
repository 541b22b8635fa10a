// Peak picking and morphological filtering throughput.
//
//   bench_peak_picking                      Google Benchmark run (spectra/s, points/s)
//   bench_peak_picking --dump <file>        writes the benchmark spectra for other pickers
//                                           (little-endian: int32 count, int32 points, then per
//                                           spectrum the positions and the intensities as
//                                           float64) and exits
//
// bench/compare_peak_picking.sh runs both and R's MALDIquant on the same spectra.
#include <Tarvex/FILTERING/BASELINE/MorphologicalFilter.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerHiRes.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

using namespace Tarvex;

namespace
{
  // Both counts also form the header of the dump, so readers of that file follow a change here.
  // With a step of 0.1, 10000 points run from 1000 to 1999.9.
  constexpr int spectrum_count = 1000;
  constexpr int point_count = 10000;

  /// Profile spectra on 1000 .. 2000 (step 0.1): 60 Gaussian peaks of FWHM 0.3 to 0.8 at random
  /// positions and heights over a slow baseline with noise. Fixed seed.
  const PeakMap& benchmarkSpectra()
  {
    // Built on first use and then shared by the benchmarks and dump(), so the timings and the
    // written file rest on the same generator. The first caller pays for the construction, outside
    // its timed loop.
    static const PeakMap map = [] {
      PeakMap m;
      std::mt19937 rng(20);
      // Centres keep 5 away from the ends. The widest peak has a sigma of 0.8 / 2.3548 = 0.34 and
      // is drawn out to 1.7, so no peak is cut off.
      std::uniform_real_distribution<double> where(1005.0, 1995.0), width(0.3, 0.8), height(50.0, 2000.0);
      std::normal_distribution<double> noise(0.0, 5.0);
      for (int k = 0; k < spectrum_count; ++k)
      {
        std::vector<double> y(point_count);
        // The sine takes about 9000 points per period, roughly one wave per spectrum, and k shifts
        // its phase so that the baselines differ. Noise enters as an absolute value and only
        // raises the signal, which stays at 30 or more.
        for (int i = 0; i < point_count; ++i) y[i] = 40.0 + 10.0 * std::sin(i * 0.0007 + k) + std::abs(noise(rng));
        for (int p = 0; p < 60; ++p)
        {
          // 2.3548 converts a full width at half maximum to a sigma. The three draws happen in
          // this order, so reordering them changes the spectra.
          const double centre = where(rng), sigma = width(rng) / 2.3548, top = height(rng);
          // Only points within 5 sigma are touched; beyond that even the highest peak adds less
          // than 0.01. For a centre of 1500.03 and a sigma of 0.2, first is 4990 and last is 5010
          // + 1 = 5011, the extra one making up for the truncation. The limits keep the indices
          // inside y if the ranges above are changed.
          const int first = std::max(0, static_cast<int>((centre - 5 * sigma - 1000.0) / 0.1));
          const int last = std::min(point_count - 1, static_cast<int>((centre + 5 * sigma - 1000.0) / 0.1) + 1);
          for (int i = first; i <= last; ++i)
          {
            const double d = (1000.0 + 0.1 * i - centre) / sigma;
            // Added to what is there, so overlapping peaks sum up as they would in a measured
            // profile.
            y[i] += top * std::exp(-0.5 * d * d);
          }
        }
        MSSpectrum<> s;
        s.reserve(point_count);
        for (int i = 0; i < point_count; ++i) s.push_back(Peak1D(1000.0 + 0.1 * i, static_cast<float>(y[i])));
        s.setType(SpectrumSettings::PROFILE);
        s.setRT(k);
        m.addSpectrum(std::move(s));
      }
      return m;
    }();
    return map;
  }

  void BM_PeakPickerHiRes(benchmark::State& state)
  {
    const PeakMap& input = benchmarkSpectra();
    PeakPickerHiRes picker;
    picker.setLogType(ProgressLogger::NONE);
    // A copy of the parameters is edited, so the change takes effect only when it is handed back
    // with setParameters.
    Param p = picker.getParameters();
    p.setValue("signal_to_noise", 2.0);
    picker.setParameters(p);
    std::size_t centroids = 0;
    for (auto _ : state)
    {
      // New containers in each iteration, so no run starts with the centroids of the one before;
      // creating and freeing them is part of the measured time.
      PeakMap output;
      std::vector<PeakPickerHiRes::PeakBoundsList> bounds, chromatogram_bounds;
      picker.pickExperiment(input, output, bounds, chromatogram_bounds);
      // Restarted in each iteration, so the average reported below is that of a single pass over
      // the spectra.
      centroids = 0;
      for (const auto& s : output) centroids += s.size();
      benchmark::DoNotOptimize(centroids);
    }
    state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(spectrum_count) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
    state.counters["centroids/spectrum"] = static_cast<double>(centroids) / spectrum_count;
  }
  BENCHMARK(BM_PeakPickerHiRes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

  // The method name comes from the BENCHMARK_CAPTURE lines and the argument is the length of the
  // structuring element. Lengths 3 and 301 show whether the cost of a method grows with the
  // window.
  void BM_MorphologicalFilter(benchmark::State& state, const char* method)
  {
    const PeakMap& input = benchmarkSpectra();
    MorphologicalFilter filter;
    filter.setLogType(ProgressLogger::NONE);
    Param p = filter.getParameters();
    p.setValue("method", method);
    // Makes the length count points instead of a distance on the position axis, where the step is
    // 0.1.
    p.setValue("struc_elem_unit", "DataPoints");
    p.setValue("struc_elem_length", static_cast<double>(state.range(0)));
    filter.setParameters(p);
    MSSpectrum<> spectrum = input[0];
    for (auto _ : state)
    {
      filter.filterSpectrum(spectrum);
      benchmark::DoNotOptimize(spectrum.data());
    }
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(point_count) * state.iterations(), benchmark::Counter::kIsRate);
  }
  BENCHMARK_CAPTURE(BM_MorphologicalFilter, erosion, "erosion")->Arg(3)->Arg(301);
  BENCHMARK_CAPTURE(BM_MorphologicalFilter, tophat, "tophat")->Arg(3)->Arg(301);
  BENCHMARK_CAPTURE(BM_MorphologicalFilter, erosion_simple, "erosion_simple")->Arg(3)->Arg(301);

  int dump(const char* path)
  {
    const PeakMap& map = benchmarkSpectra();
    std::ofstream out(path, std::ios::binary);
    // Values are written as they lie in memory, so the little-endian layout holds on a
    // little-endian machine. The file has 8 bytes of header and 160000 bytes per spectrum.
    const std::int32_t header[2] = {spectrum_count, point_count};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<double> values(point_count);
    for (const auto& s : map)
    {
      for (int i = 0; i < point_count; ++i) values[i] = s[i].getPos();
      out.write(reinterpret_cast<const char*>(values.data()), point_count * sizeof(double));
      // Widening float to double is exact, so another picker sees the same intensities as the
      // benchmarks here.
      for (int i = 0; i < point_count; ++i) values[i] = s[i].getIntensity();
      out.write(reinterpret_cast<const char*>(values.data()), point_count * sizeof(double));
    }
    // A stream stays in the failed state, so this one test covers a failed open as well as an
    // error in the writes above.
    if (!out)
    {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
    return 0;
  }
}

int main(int argc, char** argv)
{
  // Handled before the benchmark library sees the arguments, since --dump is not one of its
  // options.
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
