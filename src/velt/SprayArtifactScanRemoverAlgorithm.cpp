/*
 * Finds short-lived intensity jumps in a series of scans and flattens the narrow ones into
 * straight lines, editing the map in place. Differences between neighbouring scans are taken once
 * from the unedited map, and a local maximum with a large rise is followed through them until a
 * matching fall ends it. Removal measures the peak in the first scan of that range and reuses the
 * same flank indices in the later ones, so it needs the scan sizes and point order the candidates
 * were found on. The stream is held by reference and must outlive the object.
 */
#include "SprayArtifactScanRemoverAlgorithm.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    /// D[j][b] = I(M[j][b]) - I(M[j-1][b]); 0 in scan 0 and where the previous scan lacks b.
    std::vector<std::vector<float>> scanDifferences(const PeakMap& map)
    {
      std::vector<std::vector<float>> d(map.size());
      for (std::size_t j = 0; j < map.size(); ++j)
      {
        d[j].assign(map[j].size(), 0.0f);
        if (j == 0) continue;
        const std::size_t common = std::min(map[j].size(), map[j - 1].size());
        for (std::size_t b = 0; b < common; ++b) d[j][b] = map[j][b].getIntensity() - map[j - 1][b].getIntensity();
      }
      return d;
    }

    /// The last point of the flank that falls strictly from the apex b in direction `step`
    /// while closer than 0.5 to it.
    std::size_t valley(const MSSpectrum<Peak1D>& s, std::size_t b, int step)
    {
      const double x = s[b].getPos();
      std::size_t anchor = b;
      float previous = s[b].getIntensity();
      while (step < 0 ? anchor > 0 : anchor + 1 < s.size())
      {
        const std::size_t next = step < 0 ? anchor - 1 : anchor + 1;
        // The distance is measured from the apex, not from the previous point. Both tests are
        // negated comparisons, so a NaN position or intensity ends the walk too, as does a
        // plateau.
        if (!(std::fabs(s[next].getPos() - x) < 0.5) || !(s[next].getIntensity() < previous)) break;
        anchor = next;
        previous = s[next].getIntensity();
      }
      return anchor;
    }
  }

  SprayArtifactScanRemoverAlgorithm::SprayArtifactScanRemoverAlgorithm(const Settings& settings, std::ostream& out) : settings_(settings), out_(out)
  {
  }

  void SprayArtifactScanRemoverAlgorithm::removeDroplets(PeakMap& map) const
  {
    for (const DropletCandidate& candidate : findDropletCandidates(map)) removeCandidate(map, candidate);
    out_.flush();
  }

  std::vector<DropletCandidate> SprayArtifactScanRemoverAlgorithm::findDropletCandidates(const PeakMap& map) const
  {
    const std::vector<std::vector<float>> d = scanDifferences(map);
    const long long n = static_cast<long long>(map.size());
    std::vector<DropletCandidate> candidates;
    for (long long j = 0; j < n; ++j)
    {
      const MSSpectrum<Peak1D>& scan = map[static_cast<std::size_t>(j)];
      const std::vector<float>& rise = d[static_cast<std::size_t>(j)];
      for (std::size_t b = 0; b < scan.size(); ++b)
      {
        const float here = scan[b].getIntensity();
        const float before = b > 0 ? scan[b - 1].getIntensity() : 0.0f;
        const float after = b + 1 < scan.size() ? scan[b + 1].getIntensity() : 0.0f;
        if (!(rise[b] > settings_.min_height && here > before && here > after)) continue;

        // With a rise of 100 and max_variation 0.2 the tolerance is 20: a later change of -85
        // counts as the fall (15 off), +10 keeps the search going, and -50 is neither, so the
        // search gives up.
        const double tolerance = std::fabs(rise[b] * settings_.max_variation);
        // The fall must come before scan j + max_scans, so a max_scans of 1 or less leaves no scan
        // to look at.
        const long long end = std::min(j + static_cast<long long>(settings_.max_scans), n);
        for (long long s = j + 1; s < end; ++s)
        {
          const std::vector<float>& change = d[static_cast<std::size_t>(s)];
          if (b >= change.size()) break; // the point is absent in scan s
          const double t = change[b];
          if (std::fabs(t + rise[b]) <= tolerance)
          {
            candidates.push_back({static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(s - 1), b});
            out_ << "detected droplet candidate at: [" << scan.getRT() << " : "
                 << map[static_cast<std::size_t>(s - 1)].getRT() << "] DT: " << scan[b].getPos() << '\n';
          }
          else if (std::fabs(t) > tolerance)
          {
            break;
          }
        }
      }
    }
    return candidates;
  }

  bool SprayArtifactScanRemoverAlgorithm::removeCandidate(PeakMap& map, const DropletCandidate& candidate) const
  {
    const std::size_t j = candidate.first_scan, b = candidate.point_index;
    const MSSpectrum<Peak1D>& s = map[j];
    const double x = s[b].getPos();
    const float apex = s[b].getIntensity();
    const std::size_t left = valley(s, b, -1), right = valley(s, b, +1);

    // Width at half the height above the anchors, the walks kept inside the scan.
    const double v = (apex - (s[left].getIntensity() + s[right].getIntensity()) * 0.5) * 0.5;
    // For an apex of 100 with anchors at 10 and 30, v is 40 and each walk stops at the first point
    // at or below 60.
    std::size_t n = b, u = b;
    while (n > 0 && apex - s[n].getIntensity() < v) --n;
    while (u + 1 < s.size() && apex - s[u].getIntensity() < v) ++u;
    if (s[u].getPos() - s[n].getPos() > settings_.fwhm_limit) return false;

    out_ << "remove droplet at: " << s.getRT() << " " << x << '\n';
    for (std::size_t m = j; m <= candidate.last_scan && m < map.size(); ++m)
    {
      MSSpectrum<Peak1D>& scan = map[m];
      if (right >= scan.size()) continue; // the anchors are absent in this scan
      const double x1 = scan[left].getPos(), y1 = scan[left].getIntensity();
      const double x2 = scan[right].getPos(), y2 = scan[right].getIntensity();
      // Prevents a division by zero where the anchors coincide.
      if (!(x2 > x1)) continue;
      for (std::size_t q = left + 1; q < right; ++q)
      {
        // The anchors keep their own intensities; a line that dips below zero is cut off there.
        const double value = (scan[q].getPos() - x1) * (y2 - y1) / (x2 - x1) + y1;
        scan[q].setIntensity(value > 0.0 ? static_cast<float>(value) : 0.0f);
      }
    }
    return true;
  }
}
