// Load speed of MzMLFile::load against the parsing floor of one Xerces-C SAX2 stream.
//
//   bench_mzml_load --generate FILE [spectra=4400] [points=20000]
//       writes an indexed mzML of profile spectra (zlib, 64-bit m/z, 32-bit intensity)
//   bench_mzml_load --peak-memory FILE
//       loads FILE once and prints the peak resident memory against the decoded peak bytes
//   bench_mzml_load [benchmark options]
//       times the loads of TARVEX_BENCH_MZML with 1 and 8 threads, the SAX2 floor and the
//       two inflaters (zlib, libdeflate) on the file's first arrays
//
// bench/bench_mzml_load.sh runs all of this beside pymzml and msconvert on the same file.

#include <Tarvex/CONCEPT/ThreadCount.h>
#include <Tarvex/FORMAT/Base64Decoder.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>
#include <Tarvex/FORMAT/ZlibInflater.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <benchmark/benchmark.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace
{
  using Map = Tarvex::MSExperiment<Tarvex::Peak1D, Tarvex::ChromatogramPeak>;

  // Read again at every call. An unset variable gives an empty path, which main turns into exit
  // code 2 before a benchmark runs, so the benchmarks use the path unchecked.
  std::string benchFile()
  {
    const char* path = std::getenv("TARVEX_BENCH_MZML");
    return path ? path : "";
  }

  // Size on disk in units of 1e6 bytes, with the arrays still encoded. BM_Load and BM_SaxFloor
  // both base their MB/s on it, which makes the two rates comparable.
  double fileMB(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }

  /// Profile spectra: a regular m/z grid with a little jitter, Gaussian peaks over noise.
  void generate(const std::string& path, std::size_t spectra, std::size_t points)
  {
    Tarvex::MzMLFile file;
    file.setLogType(Tarvex::ProgressLogger::NONE);
    Tarvex::PeakFileOptions& options = file.getOptions();
    options.setCompression(true);
    options.setMz32Bit(false);
    options.setIntensity32Bit(true);
    options.setWriteIndex(true);

    // The fixed seed makes repeated runs with the same arguments produce the same peaks.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    Map map;
    map.reserve(spectra);
    for (std::size_t s = 0; s < spectra; ++s)
    {
      Map::SpectrumType spectrum;
      spectrum.setRT(0.5 * static_cast<double>(s));
      spectrum.setMSLevel(1);
      spectrum.setType(Tarvex::SpectrumSettings::PROFILE);
      spectrum.setNativeID("scan=" + Tarvex::String(static_cast<unsigned long>(s + 1)));
      spectrum.reserve(points);
      // The peak moves by 3 m/z per spectrum and starts over after 400: spectrum 0 has it at 300,
      // spectrum 399 at 1497, spectrum 400 at 300 again. The default 20000 points reach about m/z
      // 2100 and so cover every centre; a grid of fewer than about 14000 points ends below the
      // highest ones.
      const double centre = 300.0 + static_cast<double>(s % 400) * 3.0;
      for (std::size_t i = 0; i < points; ++i)
      {
        // The jitter is about a ten-thousandth of the 0.1 grid step, so the m/z values stay in
        // ascending order while their low digits vary.
        const double mz = 100.0 + 0.1 * static_cast<double>(i) + 1e-5 * noise(rng);
        // The width of 0.05 is half a grid step, so a peak spans only a few points: 50000 at its
        // centre, about 6800 one point away and about 17 two points away.
        const double peak = 5e4 * std::exp(-0.5 * std::pow((mz - centre) / 0.05, 2));
        // The baseline of 100 lies five standard deviations above zero; fabs keeps the rare lower
        // draw from becoming a negative intensity.
        spectrum.push_back(Tarvex::Peak1D(mz, static_cast<float>(std::fabs(100.0 + 20.0 * noise(rng) + peak))));
      }
      map.push_back(std::move(spectrum));
    }
    file.store(path, map);
    std::cout << "wrote " << path << ": " << fileMB(path) << " MB, " << spectra << " spectra of " << points
              << " points\n";
  }

  // The figure is the high-water mark of the whole process, not of the load alone. That is why
  // this mode loads the file once and main returns straight after it, before any benchmark can
  // raise the mark.
  void peakMemory(const std::string& path)
  {
    Tarvex::MzMLFile file;
    file.setLogType(Tarvex::ProgressLogger::NONE);
    Map map;
    file.load(path, map);
    std::size_t peaks = 0;
    for (const auto& spectrum : map) peaks += spectrum.size();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_bytes = static_cast<double>(peaks * sizeof(Tarvex::Peak1D));
    // Linux reports ru_maxrss in units of 1024 bytes.
    const double rss = static_cast<double>(usage.ru_maxrss) * 1024.0;
    std::cout << "peak RSS " << rss / 1e6 << " MB for " << peak_bytes / 1e6 << " MB of decoded peaks ("
              << peaks << " x " << sizeof(Tarvex::Peak1D) << " bytes): ratio " << rss / peak_bytes << "\n";
  }

  // The benchmark argument is the thread count. File object and map are new in each iteration, so
  // no iteration starts with memory that an earlier one had already grown.
  void BM_Load(benchmark::State& state)
  {
    const std::string path = benchFile();
    const int threads = static_cast<int>(state.range(0));
    Tarvex::setThreadCount(threads);
    std::size_t spectra = 0;
    for (auto _ : state)
    {
      Tarvex::MzMLFile file;
      file.setLogType(Tarvex::ProgressLogger::NONE);
      auto map = std::make_unique<Map>();
      file.load(path, *map);
      spectra = map->size();
      benchmark::DoNotOptimize(map->size());
      // Freeing the decoded peaks is not part of loading them (and the floor keeps nothing).
      state.PauseTiming();
      map.reset();
      state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    // kIsRate divides by the elapsed time of all iterations together, so the per-file amount is
    // multiplied by their number first.
    state.counters["MB/s"] = benchmark::Counter(fileMB(path) * iterations, benchmark::Counter::kIsRate);
    state.counters["spectra/s"] =
        benchmark::Counter(static_cast<double>(spectra) * iterations, benchmark::Counter::kIsRate);
  }

  /// The floor: one SAX2 stream whose handler only copies the text of each element.
  class CopyTextHandler : public xercesc::DefaultHandler
  {
  public:
    // BM_SaxFloor does not catch the exception, so the parser's message has to be printed here
    // before it is thrown on.
    void fatalError(const xercesc::SAXParseException& e) override
    {
      std::cerr << "SAX2 floor: " << Tarvex::Internal::StringManager::convert(e.getMessage()) << "\n";
      throw e;
    }
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override
    {
      text_.clear();
      ++elements_;
    }
    // A SAX2 parser may deliver the text of one element in several pieces, hence append;
    // startElement does the clearing.
    void characters(const XMLCh* chars, const XMLSize_t length) override { text_.append(chars, length); }
    std::size_t size() const { return text_.size(); }
    std::size_t elements() const { return elements_; }

  private:
    std::u16string text_;
    std::size_t elements_ = 0;
  };

  void BM_SaxFloor(benchmark::State& state)
  {
    const std::string path = benchFile();
    // Xerces-C must be initialised before the first parser is created.
    xercesc::XMLPlatformUtils::Initialize();
    const std::u16string wide(path.begin(), path.end());
    for (auto _ : state)
    {
      std::unique_ptr<xercesc::SAX2XMLReader> parser(xercesc::XMLReaderFactory::createXMLReader());
      CopyTextHandler handler;
      parser->setFeature(xercesc::XMLUni::fgXercesLoadSchema, false); // as the reader: no schema fetch
      parser->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
      parser->setContentHandler(&handler);
      parser->setErrorHandler(&handler);
      xercesc::LocalFileInputSource source(wide.c_str());
      parser->parse(source);
      // A scan without elements would show up as a very high speed, so it is reported as an error
      // instead.
      if (handler.elements() == 0) state.SkipWithError("the SAX2 scan saw no element");
      benchmark::DoNotOptimize(handler.size());
    }
    state.counters["MB/s"] = benchmark::Counter(fileMB(path) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
  }

  /// Inflates the Base64 payloads of the file's first spectra with either inflater.
  void BM_Inflate(benchmark::State& state)
  {
    // Filled once, on first use, and outside the timed loop, so both inflaters work on the same
    // arrays.
    static std::vector<std::string> packed = [] {
      std::vector<std::string> result;
      std::ifstream in(benchFile());
      std::string line;
      while (result.size() < 200 && std::getline(in, line))
      {
        // Only arrays with both tags on one line are taken, and 8 is the length of the opening
        // tag. For "<binary>eJwD</binary>" start is 0 and end is 12, which leaves the 4 characters
        // from position 8. An empty array has end == start + 8 and is skipped.
        const std::size_t start = line.find("<binary>"), end = line.find("</binary>");
        if (start == std::string::npos || end == std::string::npos || end <= start + 8) continue;
        std::string bytes;
        Tarvex::Base64Decoder::decode(std::string_view(line).substr(start + 8, end - start - 8), bytes);
        result.push_back(bytes);
      }
      return result;
    }();
    const auto backend = state.range(0) == 0 ? Tarvex::ZlibInflater::Backend::ZLIB : Tarvex::ZlibInflater::Backend::LIBDEFLATE;
    std::size_t bytes = 0;
    std::string out;
    for (auto _ : state)
    {
      for (const std::string& in : packed)
      {
        Tarvex::ZlibInflater::inflate(in, out, 0, backend);
        bytes += out.size();
      }
    }
    // Counts inflated bytes, unlike the MB/s of the other benchmarks, which count the file's size.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel(state.range(0) == 0 ? "zlib" : "libdeflate");
  }
}

// Real time is needed because the load may run on several threads, whose work the main thread's
// CPU time would not show.
BENCHMARK(BM_Load)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SaxFloor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two file modes are handled before Google Benchmark sees the arguments, and they do not need
// TARVEX_BENCH_MZML.
int main(int argc, char** argv)
{
  if (argc >= 3 && std::string(argv[1]) == "--generate")
  {
    generate(argv[2], argc > 3 ? std::stoul(argv[3]) : 4400, argc > 4 ? std::stoul(argv[4]) : 20000);
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--peak-memory")
  {
    peakMemory(argv[2]);
    return 0;
  }
  if (benchFile().empty() || !std::filesystem::exists(benchFile()))
  {
    std::cerr << "bench_mzml_load: set TARVEX_BENCH_MZML to an mzML file (see --generate)\n";
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
