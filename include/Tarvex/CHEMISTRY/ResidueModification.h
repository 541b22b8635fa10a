#pragma once

#include <Tarvex/CHEMISTRY/EmpiricalFormula.h>

namespace Tarvex
{
  /// A modification of one amino acid or of a peptide terminus, named as UNIMOD names it
  /// ("Oxidation", "Carbamidomethyl", "Gln->pyro-Glu"), at one site: an origin residue (or 'X'
  /// for "any residue", as for N-terminal acetylation) and a term specificity. The same UNIMOD
  /// modification at several sites gives several objects; ModificationsDB owns them all.
  class ResidueModification
  {
  public:
    /// Where on the peptide the modification may sit. Codes are stored; do not renumber.
    enum TermSpecificity
    {
      ANYWHERE = 0,
      C_TERM = 1,
      N_TERM = 2,
      PROTEIN_C_TERM = 3,
      PROTEIN_N_TERM = 4,
      NUMBER_OF_TERM_SPECIFICITY
    };

    /// A modification with a known sum formula difference.
    ResidueModification(const String& id, const String& unimod_accession, char origin, TermSpecificity term,
                        const EmpiricalFormula& diff_formula);
    /// A modification known only by its monoisotopic mass difference (its average mass
    /// difference is taken to be the same). Its id is the signed mass in brackets ("[+15.9949]").
    ResidueModification(double mono_mass_delta, char origin, TermSpecificity term);

    /// The UNIMOD name ("Oxidation"), or "[+mass]" for a modification known by mass only.
    const String& getId() const { return id_; }
    /// The name with the site: "Oxidation (M)", "Acetyl (N-term)", "Gln->pyro-Glu (N-term Q)",
    /// "Acetyl (Protein N-term)", "Amidated (C-term)".
    String getFullId() const;
    /// "UNIMOD:35"; empty for a modification known by mass only.
    const String& getUniModAccession() const { return unimod_accession_; }
    /// The residue's one-letter code, 'X' for any residue.
    char getOrigin() const { return origin_; }
    TermSpecificity getTermSpecificity() const { return term_; }
    /// True for a modification of the N- or C-terminus as such (origin 'X' at a terminus).
    bool isTerminal() const { return origin_ == 'X' && term_ != ANYWHERE; }
    bool isNTerminal() const { return term_ == N_TERM || term_ == PROTEIN_N_TERM; }
    bool isCTerminal() const { return term_ == C_TERM || term_ == PROTEIN_C_TERM; }
    bool hasFormula() const { return has_formula_; }
    const EmpiricalFormula& getDiffFormula() const { return diff_formula_; }
    double getDiffMonoMass() const { return mono_delta_; }
    double getDiffAverageMass() const { return average_delta_; }

    /// "N-term", "C-term", "Protein N-term", "Protein C-term" or "" (anywhere).
    static String getTermSpecificityName(TermSpecificity term);

  private:
    String id_;
    String unimod_accession_;
    char origin_;
    TermSpecificity term_;
    bool has_formula_;
    EmpiricalFormula diff_formula_;
    double mono_delta_;
    double average_delta_;
  };
}
