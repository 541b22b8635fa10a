#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelParameters.h>

#include <cstddef>
#include <vector>

namespace Tarvex
{
  /// What the Quenar fragmentation model has learned: running sums of matched intensity and
  /// weight per cell of four tables (base intensity, residue context, position class and
  /// basicity class), and the number of spectra learned. Training adds to them, the
  /// predictions read them, the model file stores them.
  struct QuenarModelTables
  {
    /// Residue symbols of the context: 'A'..'Z' and one for "beyond the terminus".
    static constexpr int NUMBER_OF_RESIDUE_SYMBOLS = 27;
    static constexpr int TERMINUS_SYMBOL = NUMBER_OF_RESIDUE_SYMBOLS - 1;
    /// Precursor charge classes of the base intensities: 1, 2, 3 or more.
    static constexpr int NUMBER_OF_CHARGE_CLASSES = 3;
    /// Classes of a fragment's place in the peptide: 1 or 2 residues long, 1 or 2 residues
    /// short of the whole peptide, else by its share of the residues (below 1/3, 1/2, 2/3, above).
    static constexpr int NUMBER_OF_POSITION_CLASSES = 8;
    /// Classes of a fragment's basic residues, where the protons sit: none, K or H only, R.
    static constexpr int NUMBER_OF_BASICITY_CLASSES = 3;
    /// Context offsets run from -MAX_MODEL_DEPTH to MAX_MODEL_DEPTH - 1.
    static constexpr int OFFSETS = 2 * QuenarModelParameters::MAX_MODEL_DEPTH;

    static constexpr int PATHWAYS = QuenarFragmentIon::NUMBER_OF_PATHWAYS;
    static constexpr int KINDS = QuenarFragmentIon::NUMBER_OF_ION_KINDS;
    static constexpr int CHARGES = QuenarModelParameters::MAX_FRAGMENT_CHARGE;
    static constexpr size_t BASE_CELLS = size_t(PATHWAYS) * KINDS * NUMBER_OF_CHARGE_CLASSES * CHARGES;
    static constexpr size_t CONTEXT_CELLS = size_t(PATHWAYS) * KINDS * CHARGES * OFFSETS * NUMBER_OF_RESIDUE_SYMBOLS;
    static constexpr size_t POSITION_CELLS =
        size_t(PATHWAYS) * KINDS * CHARGES * NUMBER_OF_CHARGE_CLASSES * NUMBER_OF_POSITION_CLASSES;
    static constexpr size_t BASICITY_CELLS =
        size_t(PATHWAYS) * KINDS * CHARGES * NUMBER_OF_CHARGE_CLASSES * NUMBER_OF_BASICITY_CLASSES;

    struct Sums
    {
      double intensity = 0.0;
      double weight = 0.0;
      void add(double weight_share, double observed)
      {
        intensity += weight_share * observed;
        weight += weight_share;
      }
      bool operator==(const Sums& other) const = default;
    };

    QuenarModelTables();

    /// Cells of the tables; charges count from 1, offsets from -MAX_MODEL_DEPTH.
    static size_t baseIndex(int pathway, int kind, int charge_class, int charge)
    {
      return ((static_cast<size_t>(pathway) * KINDS + kind) * NUMBER_OF_CHARGE_CLASSES + charge_class) * CHARGES +
             (charge - 1);
    }
    static size_t contextIndex(int pathway, int kind, int charge, int offset, int residue)
    {
      return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * OFFSETS +
              (offset + QuenarModelParameters::MAX_MODEL_DEPTH)) * NUMBER_OF_RESIDUE_SYMBOLS + residue;
    }
    static size_t positionIndex(int pathway, int kind, int charge, int charge_class, int position_class)
    {
      return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * NUMBER_OF_CHARGE_CLASSES +
              charge_class) * NUMBER_OF_POSITION_CLASSES + position_class;
    }
    static size_t basicityIndex(int pathway, int kind, int charge, int charge_class, int basicity_class)
    {
      return (((static_cast<size_t>(pathway) * KINDS + kind) * CHARGES + (charge - 1)) * NUMBER_OF_CHARGE_CLASSES +
              charge_class) * NUMBER_OF_BASICITY_CLASSES + basicity_class;
    }

    /// The charge class of a precursor charge (0 for charge 1, 1 for 2, 2 for 3 or more).
    static int chargeClass(unsigned int precursor_charge);
    /// The symbol of a one-letter code: 'A'..'Z' count from 0, anything else is the terminus.
    static int residueSymbol(char code) { return code >= 'A' && code <= 'Z' ? code - 'A' : TERMINUS_SYMBOL; }

    bool operator==(const QuenarModelTables& other) const = default;

    std::vector<Sums> base;
    std::vector<Sums> context;
    std::vector<Sums> position;
    std::vector<Sums> basicity;
    double trained_spectra = 0.0;
  };
}
