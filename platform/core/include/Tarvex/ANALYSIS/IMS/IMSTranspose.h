#pragma once

#include <Tarvex/KERNEL/MSExperiment.h>

namespace Tarvex
{
  /// Exchange of the retention-time and drift axes of an IMS map.
  class IMSTranspose
  {
  public:
    /// Transposes `map` in place: afterwards there is one spectrum per drift position (its RT is
    /// that position) whose peaks are (RT, intensity) of the spectra before the call, in RT
    /// order. Transposing twice gives the original spectra back.
    ///
    /// - Spectra on different drift grids: the new spectra cover the union of all positions; a
    ///   scan without a point at a position contributes intensity 0 there.
    /// - Peaks with a NaN position are dropped; of several peaks of one scan at the same
    ///   position the last one counts.
    /// - The new spectra take the settings of the first spectrum (MS level, type, processing
    ///   list, meta values) with the native IDs "scan=1", "scan=2", ...; per-peak data arrays
    ///   are not carried over. Experiment settings, meta values and chromatograms stay.
    /// - A map without spectra stays as it is; one whose spectra have no peaks becomes empty.
    static void transpose(PeakMap& map);
  };
}
