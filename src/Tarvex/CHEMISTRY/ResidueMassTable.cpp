/*
 * Tabulates residue masses by one-letter code, plus the water mass for the chain ends, in
 * monoisotopic and average mode, so that a chain mass becomes a sum of lookups. The second
 * constructor delegates to the first and then shifts the finished table by the fixed
 * modifications.
 */
#include <Tarvex/CHEMISTRY/ResidueMassTable.h>

#include <Tarvex/CHEMISTRY/ResidueDB.h>

#include <limits>

namespace Tarvex
{
  ResidueMassTable::ResidueMassTable()
  {
    for (WeightWrapper::WEIGHTMODE mode : {WeightWrapper::MONO, WeightWrapper::AVERAGE})
    {
      const WeightWrapper weights(mode);
      // Codes without a known mass stay NaN, which also survives the later addition of a
      // modification's delta.
      residues_[mode].fill(std::numeric_limits<double>::quiet_NaN());
      for (char code = 'A'; code <= 'Z'; ++code)
      {
        const Residue* residue = ResidueDB::getInstance().getResidue(code);
        if (residue != nullptr && residue->hasMass()) residues_[mode][static_cast<unsigned char>(code)] = weights.getWeight(*residue);
      }
      termini_[mode] = weights.getWaterWeight();
    }
  }

  ResidueMassTable::ResidueMassTable(const std::vector<const ResidueModification*>& fixed_modifications)
      : ResidueMassTable()
  {
    for (const ResidueModification* modification : fixed_modifications)
    {
      // Indexed by mode below, so this order must match the enum values of MONO and AVERAGE.
      const std::array<double, 2> delta{modification->getDiffMonoMass(), modification->getDiffAverageMass()};
      const unsigned char origin = static_cast<unsigned char>(modification->getOrigin()) & 127;
      const bool terminal = modification->isTerminal();
      // A residue modification tied to a terminus, or with origin 'X', is skipped entirely: it
      // shifts no mass and is not listed in fixed_.
      if (!terminal && (modification->getTermSpecificity() != ResidueModification::ANYWHERE || origin == 'X')) continue;
      for (WeightWrapper::WEIGHTMODE mode : {WeightWrapper::MONO, WeightWrapper::AVERAGE})
      {
        if (terminal) termini_[mode] += delta[mode];
        else residues_[mode][origin] += delta[mode];
      }
      if (terminal) (modification->isNTerminal() ? n_terminal_mono_ : c_terminal_mono_) += delta[0];
      fixed_.push_back(modification);
    }
  }

  double ResidueMassTable::chainMass(std::string_view residues, WeightWrapper::WEIGHTMODE mode) const
  {
    // The masses in termini_ are not added here, and an empty chain gives 0.
    double mass = 0.0;
    for (char code : residues) mass += residue(code, mode);
    return mass;
  }
}
