// libFuzzer entry: reads the input as an IMS raw file, both as a .dat record file and as a
// .csv text file. A ParseError is the expected answer to a broken file; anything else, or a
// sanitizer report, is a finding. The dead time of 1 ms makes records stamped 0 skipped ones.
#include "FuzzInput.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IMSCsvFile.h>
#include <Tarvex/FORMAT/IMSDatFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

namespace
{
  template <typename Reader>
  void load(const std::string& path)
  {
    Tarvex::PeakMap map;
    map.setMetaValue(Tarvex::MetaValueKeys::intensity_unit, "V");
    map.setMetaValue(Tarvex::MetaValueKeys::potential_difference, -4830.0);
    map.setMetaValue(Tarvex::MetaValueKeys::dead_time, 0.001);
    std::ostringstream progress;
    try
    {
      Reader::load(path, map, progress);
    }
    catch (const Tarvex::Exception::ParseError&)
    {
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Tarvex::Fuzz::silenceWarnings();
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "raw", "dat");
  load<Tarvex::IMSDatFile>(path);
  load<Tarvex::IMSCsvFile>(path);
  return 0;
}
