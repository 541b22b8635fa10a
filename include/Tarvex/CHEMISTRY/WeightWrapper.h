#pragma once

#include <Tarvex/CHEMISTRY/AASequence.h>

namespace Tarvex
{
  /// Chooses between monoisotopic and average masses, so that an algorithm can be told once
  /// which kind it computes with.
  class WeightWrapper
  {
  public:
    /// Codes are passed as numbers by callers; do not renumber.
    enum WEIGHTMODE
    {
      MONO = 0,
      AVERAGE = 1,
      SIZE_OF_WEIGHTMODE
    };

    /// Throws Exception::InvalidValue for a mode outside MONO and AVERAGE.
    explicit WeightWrapper(WEIGHTMODE mode = MONO);

    WEIGHTMODE getWeightMode() const { return mode_; }
    /// Throws Exception::InvalidValue for a mode outside MONO and AVERAGE.
    void setWeightMode(WEIGHTMODE mode);

    /// The neutral mass of the whole peptide (with water and its modifications).
    double getWeight(const AASequence& sequence) const;
    /// The mass of the residue inside a chain (the free amino acid less one water).
    double getWeight(const Residue& residue) const;
    /// The mass of the water that completes a chain of residues to a peptide.
    double getWaterWeight() const;

  private:
    static WEIGHTMODE checked_(WEIGHTMODE mode);

    WEIGHTMODE mode_;
  };
}
