// Peptide candidates by precursor mass: indexing a proteome-sized database (targets and
// reversed decoys) and answering the masses of a large run at once.
//
//   bench_peptide_finder [benchmark options]
//
// The database is synthetic: 20,000 proteins of 450 residues at the amino-acid frequencies of
// UniProt, each with its reversed decoy (18 million residues, about a human proteome). Queries:
// 2,000 precursors at charges 1 to 3, 2 Da tolerance, average masses, as the search asks; at
// that tolerance each mass has thousands of candidates, whose texts dominate time and memory.

#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{
  namespace fs = std::filesystem;

  fs::path g_database;

  fs::path writeDatabase()
  {
    const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
    const std::vector<double> frequency = {8.3, 1.4, 5.5, 6.8, 3.9, 7.1, 2.3, 5.9, 5.8, 9.7,
                                           2.4, 4.1, 4.7, 3.9, 5.5, 6.6, 5.4, 6.9, 1.1, 2.9};
    std::mt19937 random(7);
    std::discrete_distribution<int> pick(frequency.begin(), frequency.end());
    const fs::path path = fs::temp_directory_path() / "bench_peptide_finder.fasta";
    std::ofstream out(path);
    for (int p = 0; p < 20000; ++p)
    {
      std::string protein(450, 'A');
      for (char& c : protein) c = residues[pick(random)];
      out << ">P" << p << "\n" << protein << "\n";
      std::reverse(protein.begin(), protein.end());
      out << ">DECOY_P" << p << "\n" << protein << "\n";
    }
    return path;
  }

  std::vector<double> precursorMasses()
  {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> mz(400.0, 1600.0);
    std::vector<double> masses;
    for (int i = 0; i < 2000; ++i)
    {
      const double m = mz(random);
      for (int z = 1; z <= 3; ++z) masses.push_back(z * m - z);
    }
    std::sort(masses.begin(), masses.end());
    return masses;
  }

  void BM_IndexDatabase(benchmark::State& state)
  {
    size_t peptides = 0;
    for (auto _ : state)
    {
      Tarvex::SuffixArrayPeptideFinder finder(g_database.string(), "trypticCompressed", Tarvex::WeightWrapper::AVERAGE);
      peptides = finder.size();
    }
    state.counters["peptides"] = double(peptides);
  }
  BENCHMARK(BM_IndexDatabase)->Unit(benchmark::kMillisecond);

  void BM_CandidatesOfARun(benchmark::State& state)
  {
    Tarvex::SuffixArrayPeptideFinder finder(g_database.string(), "trypticCompressed", Tarvex::WeightWrapper::AVERAGE);
    finder.setTolerance(2.0);
    const std::vector<double> masses = precursorMasses();
    std::vector<std::vector<Tarvex::SuffixArrayPeptideFinder::Candidate>> result;
    size_t candidates = 0;
    for (auto _ : state)
    {
      finder.getCandidates(result, masses);
      candidates = 0;
      for (const auto& list : result) candidates += list.size();
    }
    state.counters["masses/s"] = benchmark::Counter(double(masses.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["candidates"] = double(candidates);
  }
  BENCHMARK(BM_CandidatesOfARun)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  g_database = writeDatabase();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove(g_database);
  return 0;
}
