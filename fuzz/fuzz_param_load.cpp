// libFuzzer entry: loads the input as a parameter file. A ParseError is the expected answer
// to a broken file; anything else, or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "param", "ini");
  Tarvex::Param param;
  try
  {
    Tarvex::ParamXMLFile().load(path, param);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
