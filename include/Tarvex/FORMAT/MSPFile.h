#pragma once

#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <vector>

namespace Tarvex
{
  /// NIST-style peptide spectral libraries (MSP): per entry a "Name: SEQUENCE/charge" line,
  /// header lines ("MW:", "Comment:" with key=value pairs such as Mods=, Parent=, Protein="..."),
  /// "Num peaks: N" and N peak lines "m/z intensity "annotation"", entries separated by blank
  /// lines. Layout and the mapping onto spectra: docs/formats.md.
  class MSPFile
  {
  public:
    /// Meta value of a peak holding the annotation text of its line (without the quotes).
    static constexpr const char* PEAK_ANNOTATION = "MSPPeakInfo";
    /// Largest precursor charge of an entry name ("SEQUENCE/charge", charges 0 to this, the
    /// largest charge of every identification file); an entry of a higher charge is skipped
    /// with a warning on load and on store.
    static constexpr int MAX_CHARGE = PeptideHit::MAX_CHARGE;

    /// Replaces `experiment`'s spectra and `ids` by the library's entries: one MS2 spectrum per
    /// entry (precursor from "Parent=", "PrecursorMZ:" or the sequence; native ID "index=i";
    /// the Comment pairs other than Mods and Parent as string meta values) and one
    /// identification per spectrum, in the same order (one hit: the modified sequence, the
    /// charge, rank 1; "spectrum_reference" the spectrum's native ID). An entry whose name is
    /// not SEQUENCE/charge is skipped with a warning naming its line. Line ends may be LF or
    /// CRLF. Throws Exception::FileNotFound or FileNotReadable, and Exception::ParseError naming
    /// the file and line for a broken entry (unknown modification, a residue that does not fit
    /// its Mods entry, a malformed number, too few peak lines, no precursor m/z where the
    /// sequence holds a residue without a mass) and for a line that is no UTF-8 text XML could
    /// hold (StoredText); nothing is changed then.
    void load(const String& filename, std::vector<PeptideIdentification>& ids, RichPeakMap& experiment) const;

    /// Writes every spectrum that carries an identification with a hit (the first hit of its
    /// first identification names the entry) in one pass to a temporary file beside
    /// `filename` that replaces it when complete. Spectra without one, and hits of a charge
    /// beyond 0 to MAX_CHARGE or with a residue without a mass (no MW), are left out with a
    /// warning. A text the library cannot hold (not UTF-8 text XML could hold, a line break, a
    /// key with a blank or "=", a double quote in a value that needs quotes) is never altered:
    /// the store throws Exception::UnableToCreateFile naming the entry and the field, and the
    /// old file stays. Throws Exception::UnableToCreateFile or Exception::IOException.
    void store(const String& filename, const RichPeakMap& experiment) const;
  };
}
