// libFuzzer entry: loads the input as a featureXML and as a consensusXML file. A ParseError
// (or an empty input) is the expected answer to a broken file; anything else, or a sanitizer
// report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>

namespace
{
  template <typename File, typename Map>
  void load(const std::string& path)
  {
    Map map;
    try
    {
      File().load(path, map);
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
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "map", "xml");
  load<Tarvex::FeatureXMLFile, Tarvex::FeatureMap>(path);
  load<Tarvex::ConsensusXMLFile, Tarvex::ConsensusMap>(path);
  return 0;
}
