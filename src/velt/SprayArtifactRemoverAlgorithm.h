#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerHiRes.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Tarvex
{
  /// Finds droplet (spray) artifacts in an IMS map, short spikes at a drift position without
  /// matching signal in the neighbouring scans, and replaces their raw points by a straight
  /// line. Two top-hat filtered copies of the map are made: A (element "struc_elem_length",
  /// centroided into C) and B (element 2 x fwhm, whose intensities are tested). Every centroid
  /// of scan w is kept when enough scans of a run of at most `window` consecutive scans around w
  /// show a centroid within `dt_tolerance` and intensity in B; otherwise it is removed. Each
  /// decision is written as one line to the output stream.
  class SprayArtifactRemoverAlgorithm
  {
  public:
    struct Settings
    {
      bool use_cwt_picker = true;
      double fwhm = 0.03;
      double fwhm_upper_bound_factor = 3.0;
      double struc_elem_length = 0.5;
      double peak_bound = 30.0;
      double signal_to_noise = 3.0;
      std::uint64_t window = 10;
      double min_fraction = 0.75;
      double dt_tolerance = 0.1;
      ProgressLogger::LogType log_type = ProgressLogger::CMD;

      double maxFwhm() const { return fwhm_upper_bound_factor * fwhm; }
      /// Supporting scans (the centroid's own included) needed to keep a centroid.
      std::uint64_t threshold() const
      {
        return static_cast<std::uint64_t>(static_cast<double>(window) * min_fraction + 0.5);
      }
    };

    SprayArtifactRemoverAlgorithm(const Settings& settings, std::ostream& out);

    /// The whole run on `map`, edited in place.
    void findAndRemoveDroplets(PeakMap& map);

    // The steps, for callers that inspect them.

    /// B: `map` top-hat filtered with the element 2 x fwhm; C: `map` filtered with
    /// "struc_elem_length" and centroided (one spectrum per scan). With the high-resolution
    /// picker every MS level is picked, so that the bounds list holds one entry per scan.
    void filterAndPick(const PeakMap& map, PeakMap& tested, PeakMap& picked);
    /// The number of supporting scans, w included, of the first run of scans around w that
    /// reaches the threshold, or 0 when none does.
    std::uint64_t supportingScans(const PeakMap& tested, const PeakMap& picked, std::size_t w, double x) const;
    /// Replaces the raw points under centroid k of scan w by a straight line (unless, with the
    /// high-resolution picker, the peak is wider than the maximum fwhm). Throws
    /// Exception::MissingInformation naming the scan when the picker left no bounds for k.
    void removeDroplet(PeakMap& raw, const PeakMap& picked, std::size_t w, std::size_t k);

    const std::vector<PeakPickerHiRes::PeakBoundsList>& pickedBounds() const { return bounds_; }
    void setPickedBounds(const std::vector<PeakPickerHiRes::PeakBoundsList>& bounds) { bounds_ = bounds; }

  private:
    bool supports_(const PeakMap& tested, const PeakMap& picked, std::size_t v, double x) const;
    PickedPeakBounds boundsOf_(const PeakMap& picked, std::size_t w, std::size_t k) const;
    /// FWHM of the raw peak at x between the points h and l; +infinity when no half-height
    /// crossing exists on one side.
    static double rawWidth_(const MSSpectrum<Peak1D>& raw, double x, std::size_t h, std::size_t l);

    Settings settings_;
    std::ostream& out_;
    std::vector<PeakPickerHiRes::PeakBoundsList> bounds_;
  };
}
