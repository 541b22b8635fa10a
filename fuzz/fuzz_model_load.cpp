// libFuzzer entry: reads the input as a fragmentation model file. A ParseError is the expected
// answer to a broken file; anything else, or a sanitizer report, is a finding.
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  Tarvex::QuenarModel model;
  try
  {
    model.read(in, "fuzz.model");
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
