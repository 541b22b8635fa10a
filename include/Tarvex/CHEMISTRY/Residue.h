#pragma once

#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>
#include <Tarvex/CHEMISTRY/ResidueModification.h>

namespace Tarvex
{
  /// An amino acid as part of a peptide chain (the free amino acid less one water), possibly
  /// carrying one modification. ResidueDB owns every residue object, modified ones included,
  /// so residues are compared and shared by address.
  class Residue
  {
  public:
    /// What a mass stands for: the whole peptide (Full, with water), the bare chain of residues
    /// (Internal), a chain with the N- or C-terminal group, or a fragment ion series. Codes
    /// are stored; do not renumber.
    enum ResidueType
    {
      Full = 0,
      Internal,
      NTerminal,
      CTerminal,
      AIon,
      BIon,
      CIon,
      XIon,
      YIon,
      ZIon,
      SizeOfResidueType
    };

    Residue(const String& name, const String& three_letter_code, char one_letter_code, const EmpiricalFormula& formula);

    const String& getName() const { return name_; }
    const String& getThreeLetterCode() const { return three_letter_code_; }
    char getOneLetterCode() const { return one_letter_code_; }
    /// The residue's sum formula in the chain (modification included).
    EmpiricalFormula getFormula() const;
    /// The formula of the unmodified residue.
    const EmpiricalFormula& getUnmodifiedFormula() const { return formula_; }
    /// The residue's mass as `type` (Full: the free amino acid), modification included.
    double getMonoWeight(ResidueType type = Full) const;
    double getAverageWeight(ResidueType type = Full) const;
    /// False for a residue of unknown composition (X), whose formula is empty and whose
    /// masses are therefore no masses of the residue.
    bool hasMass() const { return !formula_.isEmpty(); }

    bool isModified() const { return modification_ != nullptr; }
    const ResidueModification* getModification() const { return modification_; }
    /// The UNIMOD name of the modification, empty when unmodified.
    String getModificationName() const;
    /// The unmodified form of this residue.
    const Residue& getUnmodified() const { return unmodified_ ? *unmodified_ : *this; }

    /// The sum formula that the ion type adds to a chain of residues: H2O for Full, H for
    /// NTerminal, OH for CTerminal; for the ions relative to the neutral b ion (the bare chain)
    /// a: -CO, c: +NH3, x: +CO2, y: +H2O, z: +H2O-NH3.
    static const EmpiricalFormula& getTerminalFormula(ResidueType type);
    /// "full", "internal", "N-terminal", "C-terminal", "a-ion", ..., "z-ion".
    static String getResidueTypeName(ResidueType type);

  private:
    friend class ResidueDB;
    Residue(const Residue& base, const ResidueModification* modification);

    String name_;
    String three_letter_code_;
    char one_letter_code_;
    EmpiricalFormula formula_;
    /// The masses of formula_, which the mass of every ion asks for again.
    double formula_mono_ = 0.0;
    double formula_average_ = 0.0;
    const ResidueModification* modification_ = nullptr;
    const Residue* unmodified_ = nullptr;
  };
}
