#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>

#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>

#include <algorithm>
#include <cstring>

namespace Tarvex
{
  namespace
  {
    constexpr double proton_mass = 1.007276466621;
  }

  QuenarPeptideSites::QuenarPeptideSites(const AASequence& sequence)
      : sequence_(&sequence), residues_(sequence.toUnmodifiedString())
  {
  }

  int QuenarPeptideSites::symbol(long long index) const
  {
    if (index < 0 || index >= static_cast<long long>(residues_.size())) return QuenarModelTables::TERMINUS_SYMBOL;
    return QuenarModelTables::residueSymbol(residues_[static_cast<size_t>(index)]);
  }

  long long QuenarPeptideSites::cleavage(const QuenarFragmentIon& ion) const
  {
    const long long n = static_cast<long long>(residues_.size());
    return QuenarFragmentIon::isPrefixKind(ion.kind) ? static_cast<long long>(ion.position)
                                                     : n - static_cast<long long>(ion.position);
  }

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

  int QuenarPeptideSites::basicityClass(int kind, size_t fragment_length) const
  {
    const size_t first = QuenarFragmentIon::isPrefixKind(kind) ? 0 : residues_.size() - fragment_length;
    int result = 0;
    for (size_t i = first; i < first + fragment_length; ++i)
    {
      if (residues_[i] == 'R') return 2;
      if (residues_[i] == 'K' || residues_[i] == 'H') result = 1;
    }
    return result;
  }

  bool QuenarPeptideSites::lossPossible_(int kind, size_t first, size_t last) const
  {
    if (QuenarFragmentIon::lossMass(kind) == 0.0 || QuenarFragmentIon::isPrecursorKind(kind)) return true;
    const bool water = kind == QuenarFragmentIon::B_ION_H2O || kind == QuenarFragmentIon::Y_ION_H2O;
    const char* donors = water ? "STED" : "RKQN";
    for (size_t i = first; i < last; ++i)
      if (std::strchr(donors, residues_[i]) != nullptr) return true;
    return false;
  }

  std::vector<QuenarFragmentIon> QuenarPeptideSites::fragments(double lower_mz, double upper_mz, int highest_charge,
                                                               unsigned int precursor_charge) const
  {
    using Ion = QuenarFragmentIon;
    const AASequence& sequence = *sequence_;
    std::vector<Ion> ions;
    const size_t n = sequence.size();
    const double peptide_mass = sequence.getMonoWeight(Residue::Full, 0);
    for (int kind = Ion::PRECURSOR_H2O; kind < Ion::NUMBER_OF_ION_KINDS && precursor_charge > 0; ++kind)
    {
      Ion ion;
      ion.kind = static_cast<Ion::IonKind>(kind);
      ion.position = n;
      ion.charge = static_cast<int>(precursor_charge);
      ion.mz = (peptide_mass - Ion::lossMass(kind) + precursor_charge * proton_mass) / precursor_charge;
      if (ion.mz >= lower_mz && ion.mz <= upper_mz) ions.push_back(ion);
    }
    for (size_t site = 1; site < n; ++site)
    {
      const AASequence prefix = sequence.getPrefix(site);
      const AASequence suffix = sequence.getSuffix(n - site);
      const double b_mass = prefix.getMonoWeight(Residue::BIon, 0);
      const double a_mass = prefix.getMonoWeight(Residue::AIon, 0);
      const double y_mass = suffix.getMonoWeight(Residue::YIon, 0);
      for (int kind = 0; kind < Ion::PRECURSOR_H2O; ++kind)
      {
        const bool prefix_kind = Ion::isPrefixKind(kind);
        if (!prefix_kind ? !lossPossible_(kind, site, n) : !lossPossible_(kind, 0, site)) continue;
        const double neutral = (kind == Ion::A_ION ? a_mass : prefix_kind ? b_mass : y_mass) - Ion::lossMass(kind);
        for (int charge = 1; charge <= highest_charge; ++charge)
        {
          Ion ion;
          ion.kind = static_cast<Ion::IonKind>(kind);
          ion.position = prefix_kind ? site : n - site;
          ion.charge = charge;
          ion.mz = (neutral + charge * proton_mass) / charge;
          if (ion.mz >= lower_mz && ion.mz <= upper_mz) ions.push_back(ion);
        }
      }
    }
    return ions;
  }

  double QuenarPeptideSites::protonMobility(unsigned int charge) const
  {
    if (charge == 0) return 0.0;
    double sequestered = 0.0;
    for (const char code : residues_)
    {
      if (code == 'R') sequestered += 1.0;
      else if (code == 'K' || code == 'H') sequestered += 0.5;
    }
    return std::clamp((charge - sequestered) / charge, 0.0, 1.0);
  }
}
