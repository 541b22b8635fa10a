#pragma once

#include <Tarvex/CHEMISTRY/Residue.h>

#include <vector>

namespace Tarvex
{
  /// The amino-acid sequence of a peptide with its modifications: residues (shared objects of
  /// ResidueDB, modified ones included) plus an optional N- and C-terminal modification.
  ///
  /// Text form: one-letter codes, each optionally followed by its modification as a UNIMOD name
  /// in parentheses ("PEPM(Oxidation)K") or as a mass in brackets: a signed mass difference
  /// ("M[+15.9949]") or an unsigned residue mass ("M[147.0354]"). A modification of the
  /// N-terminus stands before the first residue, a C-terminal one after the last, each behind a
  /// dot: ".(Acetyl)PEPTIDE", "PEPTIDE.(Amidated)"; "(Acetyl)PEPTIDE" is read the same way.
  /// A mass is matched to a known modification at that site within half a unit of its last
  /// written digit (at least 0.001 Da); other masses become modifications known by mass only.
  class AASequence
  {
  public:
    AASequence() = default;

    /// Throws Exception::ParseError naming the text for an unknown residue or modification or
    /// a malformed text.
    static AASequence fromString(const String& text);

    /// The canonical text (see above); reads back to an equal sequence.
    String toString() const;
    /// The one-letter codes alone.
    String toUnmodifiedString() const;

    size_t size() const { return residues_.size(); }
    bool empty() const { return residues_.empty(); }
    const Residue& operator[](size_t index) const { return *residues_.at(index); }
    const Residue& getResidue(size_t index) const { return *residues_.at(index); }

    void push_back(const Residue& residue) { residues_.push_back(&residue); }

    bool isModified() const;
    bool hasNTerminalModification() const { return n_term_mod_ != nullptr; }
    bool hasCTerminalModification() const { return c_term_mod_ != nullptr; }
    const ResidueModification* getNTerminalModification() const { return n_term_mod_; }
    const ResidueModification* getCTerminalModification() const { return c_term_mod_; }
    /// The UNIMOD name of the terminal modification, empty when there is none.
    String getNTerminalModificationName() const;
    String getCTerminalModificationName() const;

    /// Modifies the residue at `index` by a UNIMOD name (see ModificationsDB::resolve; a
    /// terminal modification given at the first or last residue goes to the terminus). An
    /// empty name removes the modification. Throws Exception::ElementNotFound for an unknown
    /// name and Exception::IndexOverflow for an index past the end.
    void setModification(size_t index, const String& name);
    void setModification(size_t index, const ResidueModification* modification);
    /// Terminal modifications by UNIMOD name (empty removes it) or object.
    void setNTerminalModification(const String& name);
    void setCTerminalModification(const String& name);
    void setNTerminalModification(const ResidueModification* modification) { n_term_mod_ = modification; }
    void setCTerminalModification(const ResidueModification* modification) { c_term_mod_ = modification; }
    /// Applies a fixed modification (see ModificationsDB::fromSearchParameter) to every
    /// unmodified residue or terminus it fits.
    void applyFixedModification(const ResidueModification& modification);

    /// The mass of the peptide as `type` with `charge` protons added (Full: the whole peptide;
    /// a prefix as AIon/BIon/CIon or a suffix as XIon/YIon/ZIon gives that fragment). The
    /// N-terminal modification counts for Full, NTerminal and the a, b, c ions, the C-terminal
    /// one for Full, CTerminal and the x, y, z ions.
    double getMonoWeight(Residue::ResidueType type = Residue::Full, int charge = 0) const;
    double getAverageWeight(Residue::ResidueType type = Residue::Full, int charge = 0) const;
    /// Whether every residue has a mass (Residue::hasMass); the masses of a sequence that holds
    /// X or another residue of unknown composition are no masses of the peptide.
    bool hasMass() const;
    /// getMonoWeight(type, charge) / charge; the neutral mass for charge 0.
    double getMZ(int charge, Residue::ResidueType type = Residue::Full) const;
    /// The sum formula as `type` with `charge` hydrogens added; modifications known by mass only
    /// have no formula and do not count.
    EmpiricalFormula getFormula(Residue::ResidueType type = Residue::Full, int charge = 0) const;

    /// The first / last `count` residues (with the terminal modification on that side).
    /// Throws Exception::IndexOverflow when `count` exceeds the size.
    AASequence getPrefix(size_t count) const;
    AASequence getSuffix(size_t count) const;
    AASequence getSubsequence(size_t index, size_t count) const;

    bool operator==(const AASequence& other) const = default;
    /// An order on sequences: by the canonical text.
    bool operator<(const AASequence& other) const { return toString() < other.toString(); }

  private:
    bool includesNTerminus_(Residue::ResidueType type) const;
    bool includesCTerminus_(Residue::ResidueType type) const;

    std::vector<const Residue*> residues_;
    const ResidueModification* n_term_mod_ = nullptr;
    const ResidueModification* c_term_mod_ = nullptr;
  };
}
