/*
 * Builds residue modifications in two ways, from an elemental formula or from a bare mass shift,
 * and derives their display names. The formula constructor takes both weight deltas from the
 * formula, while the mass constructor makes the signed number itself the id. getFullId then joins
 * the id with the site text from getTermSpecificityName.
 */
#include <Tarvex/CHEMISTRY/ResidueModification.h>

namespace Tarvex
{
  namespace
  {
    // A negative number brings its own sign, so the plus is added from zero upwards.
    String signedMass(double delta)
    {
      return (delta >= 0 ? String("+") : String()) + String::shortest(delta);
    }
  }

  ResidueModification::ResidueModification(const String& id, const String& unimod_accession, char origin,
                                           TermSpecificity term, const EmpiricalFormula& diff_formula)
      : id_(id), unimod_accession_(unimod_accession), origin_(origin), term_(term), has_formula_(true),
        diff_formula_(diff_formula), mono_delta_(diff_formula.getMonoWeight()),
        average_delta_(diff_formula.getAverageWeight())
  {
  }

  // Without a formula there is no separate average mass, so the one delta fills both fields.
  ResidueModification::ResidueModification(double mono_mass_delta, char origin, TermSpecificity term)
      : id_("[" + signedMass(mono_mass_delta) + "]"), origin_(origin), term_(term), has_formula_(false),
        mono_delta_(mono_mass_delta), average_delta_(mono_mass_delta)
  {
  }

  String ResidueModification::getTermSpecificityName(TermSpecificity term)
  {
    switch (term)
    {
      case C_TERM: return "C-term";
      case N_TERM: return "N-term";
      case PROTEIN_C_TERM: return "Protein C-term";
      case PROTEIN_N_TERM: return "Protein N-term";
      default: return "";
    }
  }

  String ResidueModification::getFullId() const
  {
    String site = getTermSpecificityName(term_);
    // An origin of 'X' names no particular residue and is left out; id "Foo" with N_TERM and 'Q'
    // gives "Foo (N-term Q)".
    if (origin_ != 'X') site = site.empty() ? String(origin_) : site + " " + origin_;
    return site.empty() ? id_ : id_ + " (" + site + ")";
  }
}
