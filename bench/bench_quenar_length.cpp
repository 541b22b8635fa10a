// Prediction time of the Quenar fragmentation model against peptide length: one predicted
// spectrum (getSpectrum, default parameters, precursor charge 2) of a 500-residue and of a
// 10,000-residue peptide, timed in interleaved rounds, and the ratio of the two. A prediction
// linear in length gives at most 20 (the ratio of the lengths).
//
//   bench_quenar_length [rounds=3] [benchmark options]
//
// The peptides are random residues at the amino-acid frequencies of UniProt (fixed seed).
// After the rounds, Google Benchmark times lengths 500, 2,000 and 10,000 on their own.

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace
{
  using namespace Tarvex;
  using Clock = std::chrono::steady_clock;

  AASequence randomPeptide(size_t length)
  {
    const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
    const std::vector<double> frequency = {8.3, 1.4, 5.5, 6.8, 3.9, 7.1, 2.3, 5.9, 5.8, 9.7,
                                           2.4, 4.1, 4.7, 3.9, 5.5, 6.6, 5.4, 6.9, 1.1, 2.9};
    std::mt19937 random(static_cast<unsigned>(length));
    std::discrete_distribution<int> pick(frequency.begin(), frequency.end());
    std::string text(length, 'A');
    for (char& c : text) c = residues[pick(random)];
    return AASequence::fromString(text);
  }

  /// Seconds per prediction, over at least `least` seconds of repeated predictions.
  double secondsPerPrediction(const QuenarModel& model, const AASequence& peptide, double least)
  {
    size_t predictions = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do
    {
      MSSpectrum<RichPeak1D> spectrum;
      model.getSpectrum(spectrum, peptide, 2);
      benchmark::DoNotOptimize(spectrum.data());
      ++predictions;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < least);
    return elapsed / static_cast<double>(predictions);
  }

  void printRatioRounds(int rounds)
  {
    const QuenarModel model;
    const AASequence short_peptide = randomPeptide(500), long_peptide = randomPeptide(10000);
    std::vector<double> ratios;
    std::cout << "round  500 residues (ms)  10,000 residues (ms)  ratio\n";
    for (int round = 1; round <= rounds; ++round)
    {
      const double short_time = secondsPerPrediction(model, short_peptide, 0.5);
      const double long_time = secondsPerPrediction(model, long_peptide, 0.5);
      ratios.push_back(long_time / short_time);
      std::cout << round << "      " << short_time * 1e3 << "  " << long_time * 1e3 << "  " << ratios.back() << '\n';
    }
    std::sort(ratios.begin(), ratios.end());
    std::cout << "median ratio 10,000 / 500 residues: " << ratios[ratios.size() / 2] << " (linear: at most 20)\n\n";
  }

  void BM_PredictByLength(benchmark::State& state)
  {
    const QuenarModel model;
    const AASequence peptide = randomPeptide(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
      MSSpectrum<RichPeak1D> spectrum;
      model.getSpectrum(spectrum, peptide, 2);
      benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetComplexityN(state.range(0));
  }
  BENCHMARK(BM_PredictByLength)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
}

int main(int argc, char** argv)
{
  int rounds = 3;
  if (argc > 1 && argv[1][0] != '-')
  {
    rounds = std::max(1, std::atoi(argv[1]));
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  printRatioRounds(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
