// libFuzzer entry: loads the input as an mzIdentML file. A ParseError is the expected answer to
// a broken file; anything else, or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Tarvex::Fuzz::silenceWarnings();
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "mzidentml", "mzid");
  std::vector<Tarvex::ProteinIdentification> proteins;
  std::vector<Tarvex::PeptideIdentification> peptides;
  try
  {
    Tarvex::MzIdentMLFile().load(path, proteins, peptides);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  return 0;
}
