#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/CHEMISTRY/AASequence.h>

#include <vector>

namespace Tarvex
{
  /// A peptide as the Quenar fragmentation model sees it: its cleavage sites, the ions each
  /// site gives with their m/z, the residues around each bond and the classes of each
  /// fragment (its place in the peptide, its basic residues).
  class QuenarPeptideSites
  {
  public:
    explicit QuenarPeptideSites(const AASequence& sequence);

    size_t size() const { return residues_.size(); }
    const String& residues() const { return residues_; }

    /// The residue symbol at `index` (QuenarModelTables::residueSymbol); beyond either
    /// terminus the terminus symbol.
    int symbol(long long index) const;
    /// The index of the residue C-terminal to the bond that `ion` was cleaved at.
    long long cleavage(const QuenarFragmentIon& ion) const;
    /// The position class of a fragment of `fragment_length` residues.
    int positionClass(size_t fragment_length) const;
    /// The basicity class of the fragment of `kind` with `fragment_length` residues: 2 when it
    /// holds an R, else 1 when it holds a K or H, else 0.
    int basicityClass(int kind, size_t fragment_length) const;

    /// The ions of every bond at fragment charges 1 to `highest_charge` (a loss only when the
    /// fragment holds a donor) and, with a `precursor_charge`, the precursor's losses at that
    /// charge; monoisotopic, those within [`lower_mz`, `upper_mz`] only, the precursor's
    /// losses first, then bond by bond from the N-terminus.
    std::vector<QuenarFragmentIon> fragments(double lower_mz, double upper_mz, int highest_charge,
                                             unsigned int precursor_charge) const;

    /// The proton mobility at precursor charge `charge`, from 0 (every proton sequestered at a
    /// basic residue: R holds one, K and H half each) to 1.
    double protonMobility(unsigned int charge) const;

  private:
    /// Whether the fragment of residues [first, last) can lose what `kind` loses.
    bool lossPossible_(int kind, size_t first, size_t last) const;

    const AASequence* sequence_;
    String residues_;
  };
}
