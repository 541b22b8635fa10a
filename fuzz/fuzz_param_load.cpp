// libFuzzer entry: loads the input as a parameter file. A ParseError is the expected answer
// to a broken file; anything else, or a sanitizer report, is a finding.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static const std::string path = "/dev/shm/fuzz_param_" + std::to_string(::getpid()) + ".ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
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
