// libFuzzer entry: loads the input as an idXML file. A ParseError is the expected answer to a
// broken file; anything else, or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/IdXMLFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Tarvex::Fuzz::silenceWarnings();
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "idxml", "idXML");
  std::vector<Tarvex::ProteinIdentification> proteins;
  std::vector<Tarvex::PeptideIdentification> peptides;
  try
  {
    Tarvex::IdXMLFile().load(path, proteins, peptides);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
