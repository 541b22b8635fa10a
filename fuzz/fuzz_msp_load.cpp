// libFuzzer entry: loads the input as an MSP spectral library. A ParseError is the expected
// answer to a broken file; anything else, or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MSPFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Tarvex::Fuzz::silenceWarnings();
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "msp", "msp");
  std::vector<Tarvex::PeptideIdentification> ids;
  Tarvex::RichPeakMap library;
  try
  {
    Tarvex::MSPFile().load(path, ids, library);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
