#pragma once

// The two directions of MzIdentMLFile, each in a unit of its own.

#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>
#include <Tarvex/METADATA/PeptideIdentification.h>
#include <Tarvex/METADATA/ProteinIdentification.h>

#include <memory>
#include <vector>

namespace Tarvex::Internal::MzIdentML
{
  /// The handler that writes `proteins` and `peptides` as an mzIdentML document.
  std::unique_ptr<XMLHandler> makeWriter(const String& filename, const String& version,
                                         const std::vector<ProteinIdentification>& proteins,
                                         const std::vector<PeptideIdentification>& peptides);

  /// Reads the local file `filename` into `proteins` and `peptides` (replaced only when the
  /// whole document was read). Throws Exception::ParseError for a broken file.
  void read(const String& filename, const String& version, std::vector<ProteinIdentification>& proteins,
            std::vector<PeptideIdentification>& peptides);
}
