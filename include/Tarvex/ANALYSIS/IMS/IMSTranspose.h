#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/KERNEL/MSExperiment.h>

namespace Tarvex
{
  /// Exchange of the retention-time and drift axes of an IMS map, keeping every point.
  class IMSTranspose
  {
  public:
    /// A map whose points the transposition could not keep apart; nothing was changed.
    class NotTransposable : public Exception::BaseException
    {
    public:
      NotTransposable(const char* file, int line, const char* function, const String& message)
          : BaseException(file, line, function, "NotTransposable", message)
      {
      }
    };

    /// Transposes `map` in place: afterwards there is one spectrum per drift position (its RT is
    /// that position) whose peaks are (RT, intensity) of the spectra before the call, in RT
    /// order. Every point is kept, and nothing is added: a scan without a point at a position
    /// has no peak in that position's spectrum, so the cost follows the number of points.
    ///
    /// - Order: spectra by RT, peaks by position, both stable and with NaN after every number
    ///   (a NaN RT or position is a value like any other).
    /// - A position that occurs k times in one scan gives k spectra at that RT: the first
    ///   occurrences of every scan form the first, the second ones the next, and so on.
    /// - Spectra sharing one RT become peaks at one position, told apart by their order. That
    ///   holds when each of them has its drift positions among those of the one before it
    ///   (always so when all scans share one grid, and always so in a transposed map); for other
    ///   maps NotTransposable is thrown and the map stays as it is.
    /// - Scans not on one grid whose positions hardly repeat (LC-MS data) would give about one
    ///   spectrum per point, each far larger than a point: NotTransposable is thrown, before the
    ///   new spectra are made, when they would take more than `max_growth` times the memory of
    ///   the map and more than `size_allowed_anyway` bytes. Scans on one grid are always
    ///   transposed.
    /// - Transposing twice gives back every point of the spectra that had points, spectra in
    ///   RT order and peaks in position order; spectra without peaks have nothing to carry and
    ///   are not part of the result.
    /// - The new spectra take the settings of the first spectrum (MS level, type, processing
    ///   list, meta values) with the native IDs "scan=1", "scan=2", ...; per-peak data arrays
    ///   are not carried over. Experiment settings, meta values and chromatograms stay.
    /// - A map without spectra stays as it is; one whose spectra have no peaks becomes empty.
    static void transpose(PeakMap& map);

    static constexpr double max_growth = 4.0;
    static constexpr double size_allowed_anyway = 256.0 * (1 << 20);
  };
}
