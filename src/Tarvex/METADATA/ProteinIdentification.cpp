/*
 * Translates between enzyme enumerators and their names, both ways through one table indexed by
 * the enumerator.
 */
#include <Tarvex/METADATA/ProteinIdentification.h>

#include <array>

namespace Tarvex
{
  namespace
  {
    // The order must follow the DigestionEnzyme enumerators, since an index is cast straight to
    // the enum.
    constexpr std::array<const char*, ProteinIdentification::SIZE_OF_DIGESTIONENZYME> enzyme_names{
        "unknown_enzyme", "Trypsin", "PepsinA", "Proteinase K", "Chymotrypsin", "Lys-C",
        "Arg-C", "Asp-N", "glutamyl endopeptidase", "no cleavage", "unspecific cleavage"};
  }

  String ProteinIdentification::getEnzymeName(DigestionEnzyme enzyme)
  {
    return enzyme < SIZE_OF_DIGESTIONENZYME ? enzyme_names[enzyme] : enzyme_names[UNKNOWN_ENZYME];
  }

  // Case is ignored, so "lys-c" finds "Lys-C"; a name not in the table gives UNKNOWN_ENZYME.
  ProteinIdentification::DigestionEnzyme ProteinIdentification::getEnzymeByName(const String& name)
  {
    String wanted = name;
    wanted.toLower();
    for (size_t i = 0; i < enzyme_names.size(); ++i)
    {
      String known = enzyme_names[i];
      if (known.toLower() == wanted) return static_cast<DigestionEnzyme>(i);
    }
    return UNKNOWN_ENZYME;
  }
}
