#include <Tarvex/METADATA/PeptideHit.h>

#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>

namespace Tarvex
{
  bool PeptideHit::isDecoy() const
  {
    if (metaValueExists(MetaValueKeys::target_decoy)) return getMetaValue(MetaValueKeys::target_decoy).toString() == "decoy";
    return !evidences_.empty() && std::all_of(evidences_.begin(), evidences_.end(), [](const PeptideEvidence& evidence) {
      return evidence.getProteinAccession().hasPrefix(PeptideEvidence::DECOY_PREFIX);
    });
  }
}
