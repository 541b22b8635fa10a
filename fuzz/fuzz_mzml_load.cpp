// libFuzzer entry: loads the input as an mzML file. A ParseError (or an empty input) is
// the expected answer to a broken file; anything else, or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/KERNEL/MSExperiment.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Tarvex::Fuzz::silenceWarnings();
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "mzml", "mzML");
  Tarvex::MzMLFile file;
  file.setLogType(Tarvex::ProgressLogger::NONE);
  file.getOptions().setMaxDataPoolSize(2); // several flushes per input
  Tarvex::MSExperiment<Tarvex::Peak1D, Tarvex::ChromatogramPeak> map;
  try
  {
    file.load(path, map);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  catch (const Tarvex::Exception::FileEmpty&)
  {
  }
  return 0;
}
