#pragma once

// Checks that the writers of identification files share.

#include <Tarvex/METADATA/PeptideIdentification.h>

namespace Tarvex::Internal
{
  /// Throws Exception::UnableToCreateFile naming `filename`, the hit and its spectrum when the
  /// hit's charge lies beyond -PeptideHit::MAX_CHARGE to PeptideHit::MAX_CHARGE.
  void requireStorableCharge(const String& filename, const PeptideIdentification& id, const PeptideHit& hit);
}
