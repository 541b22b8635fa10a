#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>

#include <algorithm>

namespace Tarvex
{
  QuenarModelTables::QuenarModelTables()
      : base(BASE_CELLS), context(CONTEXT_CELLS), position(POSITION_CELLS), basicity(BASICITY_CELLS)
  {
  }

  size_t QuenarModelTables::baseIndex(int pathway, int kind, int charge_class, int charge)
  {
    return ((static_cast<size_t>(pathway) * KINDS + kind) * NUMBER_OF_CHARGE_CLASSES + charge_class) * CHARGES + (charge - 1);
  }

  size_t QuenarModelTables::contextIndex(int pathway, int kind, int charge, int offset, int residue)
  {
    return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * OFFSETS +
            (offset + QuenarModelParameters::MAX_MODEL_DEPTH)) * NUMBER_OF_RESIDUE_SYMBOLS + residue;
  }

  size_t QuenarModelTables::positionIndex(int pathway, int kind, int charge, int charge_class, int position_class)
  {
    return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * NUMBER_OF_CHARGE_CLASSES +
            charge_class) * NUMBER_OF_POSITION_CLASSES + position_class;
  }

  size_t QuenarModelTables::basicityIndex(int pathway, int kind, int charge, int charge_class, int basicity_class)
  {
    return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * NUMBER_OF_CHARGE_CLASSES +
            charge_class) * NUMBER_OF_BASICITY_CLASSES + basicity_class;
  }

  int QuenarModelTables::chargeClass(unsigned int precursor_charge)
  {
    return static_cast<int>(std::min(precursor_charge, 3u)) - 1;
  }

  int QuenarModelTables::residueSymbol(char code) { return code >= 'A' && code <= 'Z' ? code - 'A' : TERMINUS_SYMBOL; }
}
