#pragma once

#include <Tarvex/CHEMISTRY/Residue.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Tarvex
{
  /// The amino acids (the 20 standard ones, selenocysteine U, pyrrolysine O, and X for an
  /// unknown residue of no mass) and their modified forms. Thread-safe; residue objects live
  /// as long as the process.
  class ResidueDB
  {
  public:
    static ResidueDB& getInstance();

    /// By one-letter code, three-letter code or name; nullptr when unknown.
    const Residue* getResidue(const String& name) const;
    const Residue* getResidue(char one_letter_code) const;
    bool hasResidue(char one_letter_code) const { return getResidue(one_letter_code) != nullptr; }

    /// The residue `residue` (its unmodified form) carrying `modification`; nullptr gives the
    /// unmodified residue. The same pair always gives the same object.
    const Residue* getModifiedResidue(const Residue& residue, const ResidueModification* modification);

  private:
    ResidueDB();

    std::vector<std::unique_ptr<Residue>> residues_;
    const Residue* by_code_[128] = {};
    mutable std::mutex mutex_;
    std::map<std::pair<const Residue*, const ResidueModification*>, std::unique_ptr<Residue>> modified_;
  };
}
