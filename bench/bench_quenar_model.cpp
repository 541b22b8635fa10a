// The Quenar fragmentation model on a real spectral library: 5-fold cross-validated cosine of
// the trained model beside the untrained model and a uniform b/y model on the same folds, and
// the ceiling of the model's ions (each at its observed intensity); then the training and
// prediction time per spectrum.
//
//   bench_quenar_model [parameter=value ...] [benchmark options]
//
// A parameter=value argument sets a model parameter (e.g. max_isotope=2) for every model.
// Reads the MSP library named by TARVEX_BENCH_MSP, else nist-bsa_consensus.subset.msp in
// $TARVEX_SHARED/data/id (default: ../shared from the working directory).

#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{
  using namespace Tarvex;
  namespace fs = std::filesystem;

  // Both globals are filled once in main, before the comparison and the benchmarks read them. The
  // benchmarks pick records modulo g_records.size(), so the list must not be empty by then.
  std::vector<QuenarCrossValidation::Peptide> g_records;
  Param g_parameters;

  fs::path libraryPath()
  {
    // Only an unset variable falls through to the next choice; one set to an empty string still
    // counts as given.
    if (const char* file = std::getenv("TARVEX_BENCH_MSP")) return file;
    const char* shared = std::getenv("TARVEX_SHARED");
    return (shared ? fs::path(shared) : fs::path("../shared")) / "data" / "id" / "nist-bsa_consensus.subset.msp";
  }

  /// The library's modifications; every other model parameter at its default.
  Param libraryParameters()
  {
    Param parameters = QuenarModel().getParameters();
    parameters.setValue("fixed_modifications", StringList{"Carbamidomethyl (C)"});
    parameters.setValue("variable_modifications", StringList{"Gln->pyro-Glu", "Oxidation (M)", "Pyro-carbamidomethyl"});
    return parameters;
  }

  /// Takes the name=value arguments that name model parameters out of argv.
  void applyOverrides(int& argc, char** argv, Param& parameters)
  {
    // Unused arguments are packed to the front of argv in place. Slot 0, the program name, stays,
    // and kept never passes i, so no unread argument is overwritten.
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
      const String argument(argv[i]);
      const size_t equals = argument.find('=');
      const String name = equals == std::string::npos ? String() : String(argument.substr(0, equals));
      // An argument without '=' or with nothing before it has an empty name and is kept. So
      // max_isotope=2 is consumed if the model has that parameter, while --benchmark_filter=Train
      // stays for Google Benchmark.
      if (name.empty() || name.hasPrefix("--") || !parameters.exists(name))
      {
        argv[kept++] = argv[i];
        continue;
      }
      const String value = argument.substr(equals + 1);
      // The type already stored picks the conversion, so a parameter keeps its type: "2" becomes
      // an integer for an integer parameter and 2.0 for a floating-point one.
      const DataValue& current = parameters.getValue(name);
      if (current.valueType() == DataValue::INT_VALUE) parameters.setValue(name, value.toInt64());
      else if (current.valueType() == DataValue::DOUBLE_VALUE) parameters.setValue(name, value.toDouble());
      else parameters.setValue(name, value);
      std::cout << "parameter " << name << " = " << value << '\n';
    }
    argc = kept;
  }

  void printComparison()
  {
    const QuenarCrossValidation validation;
    const auto trained = validation.heldOutCosines(g_parameters, g_records);
    const auto uniform = validation.uniformCosines(g_parameters, g_records);
    std::vector<double> untrained;
    // This model gets the same parameters but is never trained, so it needs no folds.
    QuenarModel prior;
    prior.setParameters(g_parameters);
    for (const auto& record : g_records)
    {
      MSSpectrum<RichPeak1D> predicted;
      prior.getSpectrum(predicted, record.sequence, static_cast<unsigned int>(record.charge));
      untrained.push_back(QuenarModel::cosine(predicted, record.spectrum, 0.5));
    }
    // The ceiling: every fragment the model knows at exactly its observed intensity.
    std::vector<double> ceiling;
    const double tolerance = prior.getParameters().getValue("fragment_mass_tolerance");
    for (const auto& record : g_records)
    {
      MSSpectrum<RichPeak1D> sorted(record.spectrum);
      // The search by lower bound needs peaks in m/z order; the record is const, so a copy is
      // sorted.
      sorted.sortPeaksByMZ();
      MSSpectrum<RichPeak1D> best;
      for (const auto& [ion, intensity] : prior.predictFragments(record.sequence, static_cast<unsigned int>(record.charge)))
      {
        double observed = 0.0;
        // Takes the highest peak in the closed window around the ion: at m/z 500 and tolerance
        // 0.5, from 499.5 to 500.5. Without a peak there the value stays 0. Peaks are not used up,
        // so ions lying close together may share one.
        for (auto it = sorted.lowerBoundMZ(ion.mz - tolerance); it != sorted.end() && it->getMZ() <= ion.mz + tolerance; ++it)
          observed = std::max(observed, static_cast<double>(it->getIntensity()));
        // The predicted intensity is ignored; only the ion's position enters the ceiling.
        best.push_back(RichPeak1D(ion.mz, static_cast<float>(observed)));
      }
      ceiling.push_back(QuenarModel::cosine(best, record.spectrum, tolerance));
    }
    std::cout << "records (one per peptide and charge): " << g_records.size() << "\n"
              << "5-fold held-out cosine      median   mean\n";
    auto line = [](const char* name, const std::vector<double>& values) {
      std::cout << "  " << name << "  " << QuenarCrossValidation::median(values) << "  "
                << QuenarCrossValidation::mean(values) << '\n';
    };
    line("trained model   ", trained);
    line("untrained model ", untrained);
    line("uniform b/y     ", uniform);
    line("fragment ceiling", ceiling);
    // This is the difference of the two medians, not the median of the differences per record.
    std::cout << "  trained - uniform (median): "
              << QuenarCrossValidation::median(trained) - QuenarCrossValidation::median(uniform) << "\n\n";
  }

  void BM_TrainPerSpectrum(benchmark::State& state)
  {
    QuenarModel model;
    model.setParameters(g_parameters);
    size_t next = 0;
    for (auto _ : state)
    {
      const auto& record = g_records[next++ % g_records.size()];
      benchmark::DoNotOptimize(model.train(record.spectrum, record.sequence, static_cast<unsigned int>(record.charge)));
      // next is already advanced here, so with 100 records this holds after the 100th, 200th and
      // so on. The timer is paused to keep the cost of init out of the training time.
      if (next % g_records.size() == 0)
      {
        state.PauseTiming();
        model.init(true);
        state.ResumeTiming();
      }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel("items/s = spectra trained per second");
  }
  BENCHMARK(BM_TrainPerSpectrum);

  void BM_PredictPerSpectrum(benchmark::State& state)
  {
    QuenarModel model;
    model.setParameters(g_parameters);
    // Training runs before the timed loop and covers the very records predicted below, so this
    // benchmark tells speed, not accuracy.
    for (const auto& record : g_records) model.train(record.spectrum, record.sequence, static_cast<unsigned int>(record.charge));
    size_t next = 0;
    for (auto _ : state)
    {
      const auto& record = g_records[next++ % g_records.size()];
      // Built anew in each iteration, so the time includes filling a fresh spectrum.
      MSSpectrum<RichPeak1D> predicted;
      model.getSpectrum(predicted, record.sequence, static_cast<unsigned int>(record.charge));
      benchmark::DoNotOptimize(predicted.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  }
  BENCHMARK(BM_PredictPerSpectrum);
}

int main(int argc, char** argv)
{
  const fs::path library = libraryPath();
  if (!fs::exists(library))
  {
    std::cerr << "no MSP library at " << library << " (set TARVEX_BENCH_MSP or TARVEX_SHARED)\n";
    return 1;
  }
  QuenarTrainingOptions options;
  options.in = {library.string()};
  options.model_parameters = libraryParameters();
  // Overrides must be applied before the training set is built from these options, and before
  // benchmark::Initialize reads the remaining arguments.
  applyOverrides(argc, argv, options.model_parameters);
  options.max_charge = 5;
  QuenarTrainingSet set;
  buildTrainingPeptides(options, set);
  g_records = set.records;
  g_parameters = set.parameters;
  if (g_records.empty())
  {
    std::cerr << "the library gave no training records\n";
    return 1;
  }
  std::cout << "library: " << library.string() << "\n";
  // Runs ahead of the benchmark setup, so the table is printed whatever benchmark filter is given.
  printComparison();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
