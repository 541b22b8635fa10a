/*
 * Computes residue masses as a sum of parts: the residue's own formula, a terminal part chosen by
 * ResidueType, and the difference brought by an optional modification. The constructors store the
 * formula's weights, so a mass query does no formula arithmetic. The terminal formulas and masses
 * sit in function-local statics, built at first use and shared between residues. The modification
 * is not merged into the stored formula or weights; the getters add it on demand.
 */
#include <Tarvex/CHEMISTRY/Residue.h>

#include <array>
#include <utility>

namespace Tarvex
{
  namespace
  {
    /// (monoisotopic, average) mass of each residue type's terminal formula.
    const std::pair<double, double>& terminalMasses(Residue::ResidueType type)
    {
      // Building this table calls getTerminalFormula, which fills its own static first, so the
      // result does not depend on the initialisation order of globals.
      static const auto masses = [] {
        std::array<std::pair<double, double>, Residue::SizeOfResidueType> table;
        for (int t = 0; t < Residue::SizeOfResidueType; ++t)
        {
          const EmpiricalFormula& formula = Residue::getTerminalFormula(Residue::ResidueType(t));
          table[size_t(t)] = {formula.getMonoWeight(), formula.getAverageWeight()};
        }
        return table;
      }();
      return masses.at(type < Residue::SizeOfResidueType ? type : Residue::Full);
    }
  }

  Residue::Residue(const String& name, const String& three_letter_code, char one_letter_code,
                   const EmpiricalFormula& formula)
      : name_(name), three_letter_code_(three_letter_code), one_letter_code_(one_letter_code), formula_(formula),
        formula_mono_(formula.getMonoWeight()), formula_average_(formula.getAverageWeight())
  {
  }

  // Formula and weights are copied from base without a modification that base may carry, so a new
  // modification replaces the old one instead of adding to it. unmodified_ holds the address of
  // base, so base must outlive its use.
  Residue::Residue(const Residue& base, const ResidueModification* modification)
      : name_(base.name_), three_letter_code_(base.three_letter_code_), one_letter_code_(base.one_letter_code_),
        formula_(base.formula_), formula_mono_(base.formula_mono_), formula_average_(base.formula_average_),
        modification_(modification), unmodified_(&base)
  {
  }

  EmpiricalFormula Residue::getFormula() const
  {
    if (modification_ == nullptr) return formula_;
    return formula_ + modification_->getDiffFormula();
  }

  double Residue::getMonoWeight(ResidueType type) const
  {
    double mass = formula_mono_ + terminalMasses(type).first;
    return modification_ ? mass + modification_->getDiffMonoMass() : mass;
  }

  double Residue::getAverageWeight(ResidueType type) const
  {
    double mass = formula_average_ + terminalMasses(type).second;
    return modification_ ? mass + modification_->getDiffAverageMass() : mass;
  }

  String Residue::getModificationName() const
  {
    return modification_ ? modification_->getId() : String();
  }

  const EmpiricalFormula& Residue::getTerminalFormula(ResidueType type)
  {
    // Entries are picked by enum value, so their order must match ResidueType and the names in
    // getResidueTypeName.
    static const std::array<EmpiricalFormula, SizeOfResidueType> formulas{
        EmpiricalFormula("H2O"),   EmpiricalFormula(""),   EmpiricalFormula("H"),
        EmpiricalFormula("OH"),    EmpiricalFormula("C-1O-1"), EmpiricalFormula(""),
        EmpiricalFormula("NH3"),   EmpiricalFormula("CO2"), EmpiricalFormula("H2O"),
        EmpiricalFormula("ON-1H-1")};
    return formulas.at(type < SizeOfResidueType ? type : Full);
  }

  String Residue::getResidueTypeName(ResidueType type)
  {
    static const std::array<const char*, SizeOfResidueType> names{
        "full", "internal", "N-terminal", "C-terminal", "a-ion", "b-ion", "c-ion", "x-ion", "y-ion", "z-ion"};
    return type < SizeOfResidueType ? names[type] : "unknown";
  }
}
