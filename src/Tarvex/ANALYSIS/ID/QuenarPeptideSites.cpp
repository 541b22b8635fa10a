/*
 * Breaks one peptide down into arrays indexed by cleavage site, from which the m/z, possible
 * losses and classes of a fragment are read without walking the sequence again. The constructor
 * does the summing and counting; the const methods afterwards only look up entries and take
 * differences. Site i is the bond after the first i residues, so a prefix fragment there has
 * length i and a suffix fragment length n - i. Enumerating the fragments combines these lookups
 * for each site, kind and charge and keeps the ions inside the m/z window.
 */
#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>

#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CHEMISTRY/ResidueModification.h>

#include <algorithm>
#include <cstring>

namespace Tarvex
{
  namespace
  {
    using Ion = QuenarFragmentIon;

    constexpr double proton_mass = 1.007276466621;

    /// Entry i: how many of the first i residues are among `members`.
    std::vector<size_t> runningCount(const String& residues, const char* members)
    {
      // The extra leading entry makes the count in a half-open range the difference of two
      // entries: "PEPTIDE" with members "STED" gives 0 0 1 1 2 2 3 4, so residues 3 to 5 hold 3 -
      // 1 = 2.
      std::vector<size_t> count(residues.size() + 1, 0);
      for (size_t i = 0; i < residues.size(); ++i)
        count[i + 1] = count[i] + (std::strchr(members, residues[i]) != nullptr ? 1 : 0);
      return count;
    }

    /// The mass of each residue within a chain (its modification included).
    std::vector<double> residueMasses(const AASequence& sequence)
    {
      std::vector<double> masses(sequence.size());
      for (size_t i = 0; i < sequence.size(); ++i) masses[i] = sequence[i].getMonoWeight(Residue::Internal);
      return masses;
    }

    /// Entry i: the mass of the prefix of i residues as `type` (the N-terminal modification
    /// included), summed from the N-terminus as AASequence::getMonoWeight sums.
    std::vector<double> prefixMasses(const AASequence& sequence, const std::vector<double>& residues, Residue::ResidueType type)
    {
      std::vector<double> masses(residues.size() + 1);
      double sum = Residue::getTerminalFormula(type).getMonoWeight();
      const ResidueModification* modification = sequence.getNTerminalModification();
      for (size_t i = 0; i <= residues.size(); ++i)
      {
        // Added to each stored entry but not to the running sum, so the modification counts once
        // per prefix and comes last in the order of additions.
        masses[i] = modification != nullptr ? sum + modification->getDiffMonoMass() : sum;
        if (i < residues.size()) sum += residues[i];
      }
      return masses;
    }

    /// Entry i: the mass of the suffix from residue i on as `type` (the C-terminal
    /// modification included). Suffixes of up to `exactly_summed` residues (every suffix of a
    /// peptide of usual length) are summed from their first residue on, as
    /// AASequence::getMonoWeight sums a sequence, so that they carry to the last bit the
    /// masses of the sequence's own suffixes; longer ones come from a running sum from the
    /// C-terminus, equal to within rounding.
    std::vector<double> suffixMasses(const AASequence& sequence, const std::vector<double>& residues, Residue::ResidueType type)
    {
      constexpr size_t exactly_summed = 64;
      const size_t n = residues.size();
      const double terminal = Residue::getTerminalFormula(type).getMonoWeight();
      const ResidueModification* modification = sequence.getCTerminalModification();
      std::vector<double> masses(n + 1);
      double tail = 0.0;
      // The test runs before the decrement, so i goes from n down to 0 and the unsigned index does
      // not wrap inside the loop.
      for (size_t i = n + 1; i-- > 0;)
      {
        if (i < n) tail = residues[i] + tail;
        double mass = terminal;
        // With 70 residues, the suffixes from residue 6 on are summed afresh and the six longer
        // ones use the tail. The tail is updated for short suffixes too, so that it is complete
        // when first needed.
        if (n - i <= exactly_summed)
          for (size_t k = i; k < n; ++k) mass += residues[k];
        else
          mass += tail;
        masses[i] = modification != nullptr ? mass + modification->getDiffMonoMass() : mass;
      }
      return masses;
    }
  }

  // The counts are built from residues_, which must therefore be declared before them in the
  // class. They see unmodified letters, while the masses include modifications.
  QuenarPeptideSites::QuenarPeptideSites(const AASequence& sequence)
      : residues_(sequence.toUnmodifiedString()),
        peptide_mass_(sequence.getMonoWeight(Residue::Full, 0)),
        water_donors_(runningCount(residues_, "STED")),
        ammonia_donors_(runningCount(residues_, "RKQN")),
        arginines_(runningCount(residues_, "R")),
        lysines_histidines_(runningCount(residues_, "KH"))
  {
    const std::vector<double> masses = residueMasses(sequence);
    b_mass_ = prefixMasses(sequence, masses, Residue::BIon);
    a_mass_ = prefixMasses(sequence, masses, Residue::AIon);
    y_mass_ = suffixMasses(sequence, masses, Residue::YIon);
  }

  // The number of residues before the broken bond: in a peptide of 10, y3 and b7 both give 7. It
  // is signed so that a caller can add negative offsets near the N-terminus.
  long long QuenarPeptideSites::cleavage(const QuenarFragmentIon& ion) const
  {
    const long long n = static_cast<long long>(residues_.size());
    return Ion::isPrefixKind(ion.kind) ? static_cast<long long>(ion.position) : n - static_cast<long long>(ion.position);
  }

  // The shortest lengths are tested first, then the nearly complete ones, then the share of the
  // peptide. For 10 residues, lengths 1 to 9 give classes 0, 1, 4, 5, 6, 6, 7, 3, 2. A length of 0
  // would give -1.
  int QuenarPeptideSites::positionClass(size_t fragment_length) const
  {
    const size_t peptide_length = residues_.size();
    if (fragment_length <= 2) return static_cast<int>(fragment_length) - 1;
    if (fragment_length + 2 >= peptide_length) return fragment_length + 1 == peptide_length ? 2 : 3;
    const double share = static_cast<double>(fragment_length) / static_cast<double>(peptide_length);
    if (share < 1.0 / 3.0) return 4;
    if (share < 0.5) return 5;
    return share < 2.0 / 3.0 ? 6 : 7;
  }

  std::pair<size_t, size_t> QuenarPeptideSites::span_(int kind, size_t fragment_length) const
  {
    const size_t first = Ion::isPrefixKind(kind) ? 0 : residues_.size() - fragment_length;
    return {first, first + fragment_length};
  }

  int QuenarPeptideSites::basicityClass(int kind, size_t fragment_length) const
  {
    const auto [first, last] = span_(kind, fragment_length);
    if (countIn_(arginines_, first, last) > 0) return 2;
    return countIn_(lysines_histidines_, first, last) > 0 ? 1 : 0;
  }

  bool QuenarPeptideSites::lossPossible_(int kind, size_t fragment_length) const
  {
    if (Ion::lossMass(kind) == 0.0 || Ion::isPrecursorKind(kind)) return true;
    // Any other kind that reaches this line with a loss is checked against the ammonia donors, so
    // a kind with a different loss needs its own branch.
    const bool water = kind == Ion::B_ION_H2O || kind == Ion::Y_ION_H2O;
    const auto [first, last] = span_(kind, fragment_length);
    return countIn_(water ? water_donors_ : ammonia_donors_, first, last) > 0;
  }

  // One site serves both directions: the prefix arrays hold the residues before the bond, the
  // suffix array those after it.
  double QuenarPeptideSites::neutralMass_(int kind, size_t site) const
  {
    const double mass = kind == Ion::A_ION ? a_mass_[site] : Ion::isPrefixKind(kind) ? b_mass_[site] : y_mass_[site];
    return mass - Ion::lossMass(kind);
  }

  std::vector<QuenarFragmentIon> QuenarPeptideSites::fragments(double lower_mz, double upper_mz, int highest_charge,
                                                               unsigned int precursor_charge) const
  {
    std::vector<Ion> ions;
    const size_t n = residues_.size();
    // Kinds from PRECURSOR_H2O on belong to the whole peptide and appear at the precursor's charge
    // only. A precursor charge of 0 leaves them out and also keeps the division below from seeing
    // a zero.
    for (int kind = Ion::PRECURSOR_H2O; kind < Ion::NUMBER_OF_ION_KINDS && precursor_charge > 0; ++kind)
    {
      Ion ion;
      ion.kind = static_cast<Ion::IonKind>(kind);
      ion.position = n;
      ion.charge = static_cast<int>(precursor_charge);
      ion.mz = (peptide_mass_ - Ion::lossMass(kind) + precursor_charge * proton_mass) / precursor_charge;
      if (ion.mz >= lower_mz && ion.mz <= upper_mz) ions.push_back(ion);
    }
    for (size_t site = 1; site < n; ++site)
    {
      for (int kind = 0; kind < Ion::PRECURSOR_H2O; ++kind)
      {
        const size_t length = Ion::isPrefixKind(kind) ? site : n - site;
        if (!lossPossible_(kind, length)) continue;
        const double neutral = neutralMass_(kind, site);
        for (int charge = 1; charge <= highest_charge; ++charge)
        {
          Ion ion;
          ion.kind = static_cast<Ion::IonKind>(kind);
          ion.position = length;
          ion.charge = charge;
          // A neutral mass of 500 at charge 2 gives (500 + 2.01455) / 2 = 251.00728. Both window
          // bounds are inclusive.
          ion.mz = (neutral + charge * proton_mass) / charge;
          if (ion.mz >= lower_mz && ion.mz <= upper_mz) ions.push_back(ion);
        }
      }
    }
    return ions;
  }

  // The share of protons not held by basic residues, an arginine binding one and a lysine or
  // histidine half: charge 2 with one R and one K gives (2 - 1.5) / 2 = 0.25. More basic sites
  // than protons would go negative and are clamped to 0.
  double QuenarPeptideSites::protonMobility(unsigned int charge) const
  {
    if (charge == 0) return 0.0;
    const double sequestered =
        static_cast<double>(arginines_.back()) + 0.5 * static_cast<double>(lysines_histidines_.back());
    return std::clamp((charge - sequestered) / charge, 0.0, 1.0);
  }
}
