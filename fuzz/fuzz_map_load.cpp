// libFuzzer entry: loads the input as a featureXML and as a consensusXML file. A ParseError
// (or an empty input) is the expected answer to a broken file; anything else, or a sanitizer
// report, is a finding.
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
  const std::string& inputPath()
  {
    static const std::string path = "/dev/shm/fuzz_map_" + std::to_string(::getpid()) + ".xml";
    return path;
  }

  template <typename File, typename Map>
  void load()
  {
    Map map;
    try
    {
      File().load(inputPath(), map);
    }
    catch (const Tarvex::Exception::ParseError&)
    {
    }
    catch (const Tarvex::Exception::FileEmpty&)
    {
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  {
    std::ofstream out(inputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  load<Tarvex::FeatureXMLFile, Tarvex::FeatureMap>();
  load<Tarvex::ConsensusXMLFile, Tarvex::ConsensusMap>();
  return 0;
}
