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
    /// Largest precursor charge of an entry name ("SEQUENCE/charge", charges 0 to this); an
    /// entry of a higher charge is skipped on load.
    static constexpr int MAX_CHARGE = 100;

    /// Replaces `experiment`'s spectra and `ids` by the library's entries: one MS2 spectrum per
    /// entry (precursor from "Parent=", "PrecursorMZ:" or the sequence; native ID "index=i";
    /// the Comment pairs other than Mods and Parent as string meta values) and one
    /// identification per spectrum, in the same order (one hit: the modified sequence, the
    /// charge, rank 1; "spectrum_reference" the spectrum's native ID). An entry whose name is
    /// not SEQUENCE/charge is skipped with a warning naming its line. Line ends may be LF or
    /// CRLF. Throws Exception::FileNotFound or FileNotReadable, and Exception::ParseError naming
    /// the file and line for a broken entry (unknown modification, a residue that does not fit
    /// its Mods entry, a malformed number, too few peak lines); nothing is changed then.
    void load(const String& filename, std::vector<PeptideIdentification>& ids, RichPeakMap& experiment) const;

    /// Writes every spectrum that carries an identification with a hit (the first hit of its
    /// first identification names the entry) in one pass to a temporary file beside
    /// `filename` that replaces it when complete. Spectra without one are left out with a
    /// warning. Throws Exception::UnableToCreateFile or Exception::IOException.
    void store(const String& filename, const RichPeakMap& experiment) const;
  };
}
