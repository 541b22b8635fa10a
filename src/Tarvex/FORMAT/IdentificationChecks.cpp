/*
 * Refuses a peptide hit whose charge exceeds the storable range, with a message that helps to
 * locate the hit.
 */
#include "IdentificationChecks.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <cstdlib>

namespace Tarvex::Internal
{
  void requireStorableCharge(const String& filename, const PeptideIdentification& id, const PeptideHit& hit)
  {
    // Widened before std::abs, because the magnitude of the lowest int does not fit an int. Both
    // limits themselves pass.
    if (std::abs(static_cast<long long>(hit.getCharge())) <= PeptideHit::MAX_CHARGE) return;
    // Stays empty without a spectrum reference, and the message then omits the spectrum.
    const String reference = id.getMetaValue(MetaValueKeys::spectrum_reference, DataValue("")).toString();
    throw Exception::UnableToCreateFile(
        __FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
        "the hit '" + hit.getSequence().toString() + "' of the identification" +
            (reference.empty() ? String() : " of the spectrum '" + reference + "'") + " has the charge " +
            String(hit.getCharge()) + ", beyond the charges identification files hold (-" +
            String(PeptideHit::MAX_CHARGE) + " to " + String(PeptideHit::MAX_CHARGE) + ")");
  }
}
