#pragma once

#include <Tarvex/CHEMISTRY/AASequence.h>

#include <vector>

namespace Tarvex
{
  /// The modifications a search or a model allows: fixed ones, which every residue (or terminus)
  /// they fit must carry, and variable ones, which may be present or not.
  ///
  /// Definitions are search-parameter texts as ModificationsDB::fromSearchParameter reads them:
  /// "Carbamidomethyl (C)", "57.021464@C", or a plain UNIMOD name for every site it has.
  class ModificationDefinitionsSet
  {
  public:
    ModificationDefinitionsSet() = default;
    /// Throws Exception::ParseError naming a definition that is not understood.
    ModificationDefinitionsSet(const StringList& fixed_modifications, const StringList& variable_modifications);

    void setModifications(const StringList& fixed_modifications, const StringList& variable_modifications);

    const std::vector<const ResidueModification*>& getFixedModifications() const { return fixed_; }
    const std::vector<const ResidueModification*>& getVariableModifications() const { return variable_; }

    /// True when every modification of `sequence` is one of the set and every residue or
    /// terminus that a fixed modification fits carries it. With no definitions only unmodified
    /// sequences are compatible.
    bool isCompatible(const AASequence& sequence) const;

  private:
    bool isDefined_(const ResidueModification& modification) const;
    bool fixedModificationsPresent_(const AASequence& sequence) const;

    std::vector<const ResidueModification*> fixed_;
    std::vector<const ResidueModification*> variable_;
  };
}
