// libFuzzer entry: loads the input as an mzML file. A ParseError (or an empty input) is
// the expected answer to a broken file; anything else, or a sanitizer report, is a finding.
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace
{
  const std::string& inputPath()
  {
    static const std::string path = "/dev/shm/fuzz_mzml_" + std::to_string(::getpid()) + ".mzML";
    return path;
  }

  void silenceWarnings()
  {
    static std::stringstream sink;
    static bool done = false;
    if (!done) std::cerr.rdbuf(sink.rdbuf());
    done = true;
    sink.str(std::string());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  silenceWarnings();
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Tarvex::MzMLFile file;
  file.setLogType(Tarvex::ProgressLogger::NONE);
  file.getOptions().setMaxDataPoolSize(2); // several flushes per input
  Tarvex::MSExperiment<Tarvex::Peak1D, Tarvex::ChromatogramPeak> map;
  try
  {
    file.load(inputPath(), map);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  catch (const Tarvex::Exception::FileEmpty&)
  {
  }
  return 0;
}
