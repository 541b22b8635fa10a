#pragma once

#include <Tarvex/CHEMISTRY/ResidueModification.h>
#include <Tarvex/CHEMISTRY/WeightWrapper.h>

#include <array>
#include <string_view>
#include <vector>

namespace Tarvex
{
  /// Residue masses by one-letter code, monoisotopic and average, with fixed modifications:
  /// the masses of many peptides summed from their texts, without sequence objects. Letters
  /// without a mass (B, J, X, Z and anything that is no residue) are NaN, so a sum holding one
  /// is NaN too.
  class ResidueMassTable
  {
  public:
    /// Unmodified residues.
    ResidueMassTable();
    /// With the fixed modifications that can be fixed by mass: a residue's modification
    /// anywhere in the peptide changes that residue, a terminal one the termini. Others (at
    /// one terminus of one residue) are left out; fixed() names the ones taken.
    explicit ResidueMassTable(const std::vector<const ResidueModification*>& fixed_modifications);

    /// The mass of a residue inside a chain.
    double residue(char code, WeightWrapper::WEIGHTMODE mode) const
    {
      return residues_[mode][static_cast<unsigned char>(code) & 127];
    }
    /// What the termini add to a chain: water and the fixed terminal modifications.
    double termini(WeightWrapper::WEIGHTMODE mode) const { return termini_[mode]; }
    /// The monoisotopic masses of the fixed N- and C-terminal modifications, which b and y
    /// ions carry.
    double nTerminalMono() const { return n_terminal_mono_; }
    double cTerminalMono() const { return c_terminal_mono_; }
    /// The sum of the residue masses of a chain (no termini).
    double chainMass(std::string_view residues, WeightWrapper::WEIGHTMODE mode) const;
    /// The neutral mass of a plain peptide text: its chain and termini.
    double peptideMass(std::string_view residues, WeightWrapper::WEIGHTMODE mode) const
    {
      return chainMass(residues, mode) + termini(mode);
    }

    const std::vector<const ResidueModification*>& fixed() const { return fixed_; }

  private:
    std::array<std::array<double, 128>, WeightWrapper::SIZE_OF_WEIGHTMODE> residues_;
    std::array<double, WeightWrapper::SIZE_OF_WEIGHTMODE> termini_;
    double n_terminal_mono_ = 0.0;
    double c_terminal_mono_ = 0.0;
    std::vector<const ResidueModification*> fixed_;
  };
}
