#pragma once

#include <Tarvex/CHEMISTRY/ResidueModification.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Tarvex
{
  /// The table of known modifications (a subset of UNIMOD: names, accessions and sum formula
  /// differences as UNIMOD gives them) with lookups by name, accession, site and mass. Objects
  /// handed out live as long as the process; the table grows by variants that readers ask for
  /// (a known modification at a site UNIMOD does not list, or a mass without a name). Thread-safe.
  class ModificationsDB
  {
  public:
    /// Where a resolved modification goes on a peptide.
    enum class Placement
    {
      RESIDUE,
      N_TERMINUS,
      C_TERMINUS
    };

    struct Resolved
    {
      const ResidueModification* modification = nullptr;
      Placement placement = Placement::RESIDUE;
    };

    static ModificationsDB& getInstance();

    /// The modification named `name` (UNIMOD name, full id "Oxidation (M)" or accession
    /// "UNIMOD:35") at `origin` ('X': any residue) with `term`; nullptr when the table has none.
    const ResidueModification* find(const String& name, char origin, ResidueModification::TermSpecificity term) const;
    /// As find() by full id or accession alone (the first site listed for a plain name).
    /// Throws Exception::ElementNotFound naming `name` when there is none.
    const ResidueModification& getModification(const String& name) const;
    bool has(const String& name) const;

    /// The modification `name` on residue `origin` of a peptide, where `first`/`last` tell
    /// whether the residue is the peptide's first or last one: a site of the residue, else a
    /// terminal site of that residue, else (first or last residue) a modification of the
    /// terminus itself, else a variant of the named modification at this residue. Throws
    /// Exception::ElementNotFound for an unknown name.
    Resolved resolve(const String& name, char origin, bool first, bool last);
    /// The same for a mass difference: a known modification at that site within `tolerance`
    /// (the nearest), else one known by mass only.
    Resolved resolveMass(double mono_delta, double tolerance, char origin, bool first, bool last);
    /// A terminal modification by name or mass (origin 'X', N- or C-terminal); a named
    /// modification that the table lists for this terminus only at particular residues is
    /// taken at this terminus too.
    const ResidueModification* terminal(const String& name, bool n_terminal);
    const ResidueModification* terminalMass(double mono_delta, double tolerance, bool n_terminal);

    /// The modifications of a search-parameter text: "57.021464@C" (a mass at the listed
    /// residues, "N-term"/"C-term" for a terminus), "Carbamidomethyl (C)" (a full id) or a plain
    /// UNIMOD name (every site the table lists). Throws Exception::ParseError naming the text.
    std::vector<const ResidueModification*> fromSearchParameter(const String& text);

    /// Every modification of the table, in table order.
    std::vector<const ResidueModification*> all() const;

  private:
    ModificationsDB();
    const ResidueModification* findLocked_(const String& name, char origin, ResidueModification::TermSpecificity term) const;
    const ResidueModification* variant_(const ResidueModification& model, char origin,
                                        ResidueModification::TermSpecificity term);
    const ResidueModification* massOnly_(double delta, char origin, ResidueModification::TermSpecificity term);
    const ResidueModification* nearest_(double delta, double tolerance, char origin,
                                        ResidueModification::TermSpecificity term) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<ResidueModification>> modifications_;
  };
}
