#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/CHEMISTRY/AASequence.h>

#include <utility>
#include <vector>

namespace Tarvex
{
  /// A peptide as the Quenar fragmentation model sees it: its cleavage sites, the ions each
  /// site gives with their m/z, the residues around each bond and the classes of each
  /// fragment (its place in the peptide, its basic residues).
  ///
  /// Everything a site needs comes from running sums over the residues, made once: the masses
  /// of the prefixes and suffixes and the counts of donor and basic residues before each bond.
  /// So the ions of all sites cost time linear in the peptide's length.
  class QuenarPeptideSites
  {
  public:
    explicit QuenarPeptideSites(const AASequence& sequence);

    size_t size() const { return residues_.size(); }
    const String& residues() const { return residues_; }

    /// The residue symbol at `index` (QuenarModelTables::residueSymbol); beyond either
    /// terminus the terminus symbol.
    int symbol(long long index) const
    {
      if (index < 0 || index >= static_cast<long long>(residues_.size())) return QuenarModelTables::TERMINUS_SYMBOL;
      return QuenarModelTables::residueSymbol(residues_[static_cast<size_t>(index)]);
    }
    /// The index of the residue C-terminal to the bond that `ion` was cleaved at.
    long long cleavage(const QuenarFragmentIon& ion) const;
    /// The position class of a fragment of `fragment_length` residues.
    int positionClass(size_t fragment_length) const;
    /// The basicity class of the fragment of `kind` with `fragment_length` residues: 2 when it
    /// holds an R, else 1 when it holds a K or H, else 0.
    int basicityClass(int kind, size_t fragment_length) const;

    /// The ions of every bond at fragment charges 1 to `highest_charge` (a loss only when the
    /// fragment holds a donor: S, T, E, D for water, R, K, Q, N for ammonia) and, with a
    /// `precursor_charge`, the precursor's losses at that charge; monoisotopic, those within
    /// [`lower_mz`, `upper_mz`] only, the precursor's losses first, then bond by bond from the
    /// N-terminus.
    std::vector<QuenarFragmentIon> fragments(double lower_mz, double upper_mz, int highest_charge,
                                             unsigned int precursor_charge) const;

    /// The proton mobility at precursor charge `charge`, from 0 (every proton sequestered at a
    /// basic residue: R holds one, K and H half each) to 1.
    double protonMobility(unsigned int charge) const;

  private:
    /// Residues of [first, last) counted in `before` (a running count: entry i counts [0, i)).
    static size_t countIn_(const std::vector<size_t>& before, size_t first, size_t last) { return before[last] - before[first]; }
    /// The first and one past the last residue index of the fragment of `kind` with
    /// `fragment_length` residues.
    std::pair<size_t, size_t> span_(int kind, size_t fragment_length) const;
    /// Whether the fragment of `kind` with `fragment_length` residues can lose what `kind` loses.
    bool lossPossible_(int kind, size_t fragment_length) const;
    /// The neutral mass of the fragment of `kind` cleaved at bond `site` (before residue `site`).
    double neutralMass_(int kind, size_t site) const;

    String residues_;
    double peptide_mass_ = 0.0;
    /// Entry i: the neutral mass of the b, a and y ion of the bond before residue i.
    std::vector<double> b_mass_, a_mass_, y_mass_;
    /// Entry i: water donors, ammonia donors, R and K or H among residues [0, i).
    std::vector<size_t> water_donors_, ammonia_donors_, arginines_, lysines_histidines_;
  };
}
