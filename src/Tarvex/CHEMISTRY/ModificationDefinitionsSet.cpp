/*
 * Checks whether a modified sequence agrees with a set of fixed and variable modifications. The
 * search definitions are first resolved to ModificationsDB records, which are held by pointer and
 * not owned here. isCompatible() then asks two questions in turn: is each modification on the
 * sequence defined as fixed or variable, and is each fixed one present wherever it applies. Both
 * rely on matches() to compare a modification found on the sequence with a definition.
 */
#include <Tarvex/CHEMISTRY/ModificationDefinitionsSet.h>

#include <Tarvex/CHEMISTRY/ModificationsDB.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    /// Masses of the same modification written as a name or as a number agree to this.
    constexpr double mass_tolerance = 0.001;

    // Keeps the order of the definitions and drops repeated records, since two definitions may
    // resolve to the same pointer. An unknown definition throws from fromSearchParameter().
    std::vector<const ResidueModification*> resolveAll(const StringList& definitions)
    {
      std::vector<const ResidueModification*> result;
      for (const String& definition : definitions)
      {
        for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(definition))
        {
          if (std::find(result.begin(), result.end(), modification) == result.end()) result.push_back(modification);
        }
      }
      return result;
    }

    // The wildcard works one way: 'X' in the definition accepts any origin, but 'X' on the
    // sequence does not satisfy a definition for a particular residue.
    bool sameSite(const ResidueModification& present, const ResidueModification& definition)
    {
      if (definition.getOrigin() != 'X' && definition.getOrigin() != present.getOrigin()) return false;
      if (definition.isNTerminal() != present.isNTerminal() || definition.isCTerminal() != present.isCTerminal())
        return false;
      return true;
    }

    // The mass test lets a modification known only by its mass match a named one at the same site.
    // Carbamidomethyl is 57.02146, so 57.0215 matches but 57.02 does not. Phospho (79.96633) and
    // Sulfo (79.95681) remain distinct.
    bool matches(const ResidueModification& present, const ResidueModification& definition)
    {
      if (&present == &definition) return true;
      if (!sameSite(present, definition)) return false;
      return present.getId() == definition.getId() ||
             std::fabs(present.getDiffMonoMass() - definition.getDiffMonoMass()) <= mass_tolerance;
    }

    /// Whether the fixed modification belongs on residue `index` of `sequence`.
    bool fitsResidue(const ResidueModification& fixed, const AASequence& sequence, size_t index)
    {
      if (fixed.isTerminal() || fixed.getOrigin() != sequence[index].getOneLetterCode()) return false;
      if (fixed.isNTerminal()) return index == 0;
      if (fixed.isCTerminal()) return index + 1 == sequence.size();
      return true;
    }
  }

  ModificationDefinitionsSet::ModificationDefinitionsSet(const StringList& fixed_modifications,
                                                         const StringList& variable_modifications)
  {
    setModifications(fixed_modifications, variable_modifications);
  }

  // Both lists are resolved before fixed_ changes. If either contains a bad definition, the
  // exception leaves the previous set intact.
  void ModificationDefinitionsSet::setModifications(const StringList& fixed_modifications,
                                                    const StringList& variable_modifications)
  {
    std::vector<const ResidueModification*> fixed = resolveAll(fixed_modifications);
    variable_ = resolveAll(variable_modifications);
    fixed_ = std::move(fixed);
  }

  bool ModificationDefinitionsSet::isDefined_(const ResidueModification& modification) const
  {
    auto fits = [&](const ResidueModification* definition) { return matches(modification, *definition); };
    return std::any_of(fixed_.begin(), fixed_.end(), fits) || std::any_of(variable_.begin(), variable_.end(), fits);
  }

  // Variable modifications are not required, so fixed_ alone is walked. A residue carrying some
  // other modification where a fixed one belongs fails as well: with fixed Carbamidomethyl on C,
  // an oxidised C is rejected.
  bool ModificationDefinitionsSet::fixedModificationsPresent_(const AASequence& sequence) const
  {
    for (const ResidueModification* fixed : fixed_)
    {
      // These sit on the sequence ends rather than on a residue, so one look at the matching end
      // settles them.
      if (fixed->isTerminal())
      {
        const ResidueModification* present =
            fixed->isNTerminal() ? sequence.getNTerminalModification() : sequence.getCTerminalModification();
        if (present == nullptr || !matches(*present, *fixed)) return false;
        continue;
      }
      for (size_t i = 0; i < sequence.size(); ++i)
      {
        if (!fitsResidue(*fixed, sequence, i)) continue;
        const ResidueModification* present = sequence[i].getModification();
        if (present == nullptr || !matches(*present, *fixed)) return false;
      }
    }
    return true;
  }

  // Unmodified positions pass the first stage and are judged only by the fixed modifications at
  // the end.
  bool ModificationDefinitionsSet::isCompatible(const AASequence& sequence) const
  {
    const ResidueModification* n_term = sequence.getNTerminalModification();
    const ResidueModification* c_term = sequence.getCTerminalModification();
    if (n_term != nullptr && !isDefined_(*n_term)) return false;
    if (c_term != nullptr && !isDefined_(*c_term)) return false;
    for (size_t i = 0; i < sequence.size(); ++i)
    {
      const ResidueModification* modification = sequence[i].getModification();
      if (modification != nullptr && !isDefined_(*modification)) return false;
    }
    return fixedModificationsPresent_(sequence);
  }
}
