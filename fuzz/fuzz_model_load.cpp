// libFuzzer entry: reads the input as a fragmentation model file, its parameters checked by a
// model as QuenarModel::read does. A ParseError is the expected answer to a broken file;
// anything else, or a sanitizer report, is a finding. The model is made once: its tables cost
// more than most reads.
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelFile.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static Tarvex::QuenarModel model;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try
  {
    Tarvex::QuenarModelFile::read(in, "fuzz.model", [](const Tarvex::Param& parameters) { model.setParameters(parameters); });
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
