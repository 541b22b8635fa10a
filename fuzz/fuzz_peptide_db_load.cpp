// libFuzzer entry: reads the input as a peptide database (FASTA, sequence lines or
// "peptide m/z charge" lines) and asks the index for a few masses. A ParseError, or FileEmpty
// for a database without a sequence, is the expected answer to a broken file; anything else,
// or a sanitizer report, is a finding.
#include "FuzzInput.h"

#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>
#include <Tarvex/CONCEPT/Exception.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string& path = Tarvex::Fuzz::writeInput(data, size, "peptide_db", "fasta");
  try
  {
    Tarvex::SuffixArrayPeptideFinder finder(path, "trypticCompressed");
    finder.setTolerance(500.0);
    std::vector<std::vector<Tarvex::SuffixArrayPeptideFinder::Candidate>> candidates;
    finder.getCandidates(candidates, {0.0, 600.0, 1500.0, 3000.0});
    for (const auto& list : candidates)
      for (const auto& candidate : list) Tarvex::SuffixArrayPeptideFinder::getAccessions(candidate);
  }
  catch (const Tarvex::Exception::ParseError&)
  {
  }
  catch (const Tarvex::Exception::FileEmpty&)
  {
  }
  return 0;
}
