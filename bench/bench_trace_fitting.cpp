// EMG fitting throughput on noisy traces.
//
//   bench_trace_fitting                     Google Benchmark run (traces/s), one thread
//   bench_trace_fitting --dump <file>       writes the benchmark traces for other fitters
//                                           (little-endian: int32 count, int32 points, then per
//                                           trace the RTs and the intensities as float64) and exits
//
// bench/compare_trace_fitting.sh runs it beside lmfit's ExponentialGaussianModel on the same traces.
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>
#include <Tarvex/MATH/STATISTICS/WeightedTraceStatistics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>

using namespace Tarvex;

namespace
{
  constexpr int trace_count = 100000;
  constexpr int point_count = 50;

  /// EMG traces of 50 points: sigma 1 to 3 s, tau 0.4 to 2.5 sigma, apex 50 to 5000, Gaussian
  /// noise of 2 % of the apex, sampled from 3 sigma before the centre to 5 tau after it. Fixed seed.
  const std::vector<Fitter1D::RawDataArrayType>& benchmarkTraces()
  {
    static const std::vector<Fitter1D::RawDataArrayType> traces = [] {
      std::vector<Fitter1D::RawDataArrayType> all(trace_count);
      std::mt19937 rng(21);
      std::uniform_real_distribution<double> sigma_of(1.0, 3.0), ratio_of(0.4, 2.5), height_of(50.0, 5000.0);
      std::normal_distribution<double> normal(0.0, 1.0);
      for (auto& trace : all)
      {
        const double sigma = sigma_of(rng), tau = sigma * ratio_of(rng), area = height_of(rng) * sigma;
        const double noise = 0.02 * EmgFitter1D::evaluate(100.0 + tau, area, 100.0, sigma, tau);
        const double step = (3.0 * sigma + 5.0 * tau) / (point_count - 1);
        for (int i = 0; i < point_count; ++i)
        {
          const double rt = 100.0 - 3.0 * sigma + step * i;
          const double value = EmgFitter1D::evaluate(rt, area, 100.0, sigma, tau) + noise * normal(rng);
          trace.emplace_back(rt, static_cast<float>(value));
        }
      }
      return all;
    }();
    return traces;
  }

  /// One fit as the trace fitting runs it: statistics as the start, parameters set, model made.
  void fitOne(EmgFitter1D& fitter, Param& param, const Fitter1D::RawDataArrayType& trace,
              std::unique_ptr<InterpolationModel>& model)
  {
    std::vector<double> rts(trace.size());
    for (std::size_t i = 0; i < trace.size(); ++i) rts[i] = trace[i].getPos();
    WeightedTraceStatistics statistics;
    statistics.update(trace, rts);
    param.setValue("statistics:mean", statistics.mean);
    param.setValue("statistics:variance", statistics.variance);
    fitter.setParameters(param);
    fitter.fitModel(trace, model);
  }

  void BM_EmgFit(benchmark::State& state)
  {
    const auto& traces = benchmarkTraces();
    EmgFitter1D fitter;
    Param param = fitter.getParameters();
    std::unique_ptr<InterpolationModel> model;
    for (auto _ : state)
    {
      for (const auto& trace : traces) fitOne(fitter, param, trace, model);
      benchmark::DoNotOptimize(model);
    }
    state.counters["traces/s"] =
        benchmark::Counter(static_cast<double>(traces.size()), benchmark::Counter::kIsIterationInvariantRate);
  }
  BENCHMARK(BM_EmgFit)->Unit(benchmark::kSecond)->Iterations(1);

  int dump(const char* path)
  {
    std::ofstream out(path, std::ios::binary);
    const std::int32_t header[2] = {trace_count, point_count};
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    std::vector<double> values(point_count);
    for (const auto& trace : benchmarkTraces())
    {
      for (int i = 0; i < point_count; ++i) values[i] = trace[i].getPos();
      out.write(reinterpret_cast<const char*>(values.data()), point_count * sizeof(double));
      for (int i = 0; i < point_count; ++i) values[i] = trace[i].getIntensity();
      out.write(reinterpret_cast<const char*>(values.data()), point_count * sizeof(double));
    }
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
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
