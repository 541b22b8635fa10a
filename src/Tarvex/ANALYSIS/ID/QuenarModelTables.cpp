/*
 * Allocates the four model tables at fixed sizes and maps precursor charges 1, 2 and 3 or more to
 * classes 0, 1 and 2.
 */
#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>

#include <algorithm>

namespace Tarvex
{
  QuenarModelTables::QuenarModelTables()
      : base(BASE_CELLS), context(CONTEXT_CELLS), position(POSITION_CELLS), basicity(BASICITY_CELLS)
  {
  }

  int QuenarModelTables::chargeClass(unsigned int precursor_charge)
  {
    // Charge 0 would give -1, which is no table index, so callers must exclude it first.
    return static_cast<int>(std::min(precursor_charge, 3u)) - 1;
  }
}
