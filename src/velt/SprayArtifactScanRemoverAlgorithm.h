#pragma once

#include <Tarvex/KERNEL/MSExperiment.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Tarvex
{
  /// A droplet that rises in scan `first_scan` at point `point_index` and is still present in
  /// scan `last_scan`.
  struct DropletCandidate
  {
    std::uint64_t first_scan = 0;
    std::uint64_t last_scan = 0;
    std::uint64_t point_index = 0;

    bool operator==(const DropletCandidate& other) const = default;
  };

  /// Droplet removal on scan-to-scan intensity differences at the same point index (scans on a
  /// shared drift grid): a droplet is a local maximum that jumps up by more than `min_height`
  /// against the previous scan and falls back by the same amount (within `max_variation` of the
  /// rise) before `max_scans` scans have passed. The points of each narrow droplet are replaced
  /// by a straight line in every scan it is present in. A point index that a scan does not have
  /// counts as absent there: it has no difference, ends a droplet, and is not edited.
  class SprayArtifactScanRemoverAlgorithm
  {
  public:
    struct Settings
    {
      double fwhm_limit = 0.1;
      double min_height = 50.0;
      /// Allowed difference between rise and fall, as a fraction of the rise.
      double max_variation = 0.2;
      int max_scans = 20;
    };

    SprayArtifactScanRemoverAlgorithm(const Settings& settings, std::ostream& out);

    /// Finds all candidates on the unchanged map, then removes them in the order found.
    void removeDroplets(PeakMap& map) const;

    std::vector<DropletCandidate> findDropletCandidates(const PeakMap& map) const;
    /// Returns false (and changes nothing) when the droplet is wider than `fwhm_limit`.
    bool removeCandidate(PeakMap& map, const DropletCandidate& candidate) const;

  private:
    Settings settings_;
    std::ostream& out_;
  };
}
