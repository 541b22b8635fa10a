/*
 * Scores how alike two spectra are as the cosine of their peak intensities, from 0 to 1. Both
 * spectra first pass through one filter that drops unusable peaks and sorts the rest by m/z, an
 * order the matching relies on. Peaks within the tolerance are then paired greedily, largest
 * product first, and a peak joins at most one pair.
 */
#include <Tarvex/ANALYSIS/ID/QuenarSpectrumCosine.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  std::vector<std::pair<double, double>> QuenarSpectrumCosine::usablePeaks(const MSSpectrum<RichPeak1D>& spectrum)
  {
    std::vector<std::pair<double, double>> peaks;
    peaks.reserve(spectrum.size());
    for (const RichPeak1D& peak : spectrum)
    {
      if (std::isfinite(peak.getMZ()) && std::isfinite(peak.getIntensity()) && peak.getIntensity() > 0.0f)
        peaks.emplace_back(peak.getMZ(), peak.getIntensity());
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks;
  }

  double QuenarSpectrumCosine::cosine(const MSSpectrum<RichPeak1D>& first, const MSSpectrum<RichPeak1D>& second,
                                      double tolerance)
  {
    const auto a = usablePeaks(first);
    const auto b = usablePeaks(second);
    double norm_a = 0.0, norm_b = 0.0;
    // The norms run over matched and unmatched peaks alike, so a peak without a partner lowers the
    // score: {3, 4} against {4}, with the two 4s paired, gives 16 / sqrt(25 * 16) = 0.8.
    for (const auto& peak : a) norm_a += peak.second * peak.second;
    for (const auto& peak : b) norm_b += peak.second * peak.second;
    if (norm_a <= 0.0 || norm_b <= 0.0) return 0.0;

    struct Pair
    {
      double product;
      size_t i, j;
    };
    std::vector<Pair> pairs;
    // start need not move back: a is sorted, so a b peak below one window is below the later ones
    // too.
    size_t start = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
      while (start < b.size() && b[start].first < a[i].first - tolerance) ++start;
      for (size_t j = start; j < b.size() && b[j].first <= a[i].first + tolerance; ++j)
        pairs.push_back({a[i].second * b[j].second, i, j});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      return x.product != y.product ? x.product > y.product : (x.i != y.i ? x.i < y.i : x.j < y.j);
    });
    std::vector<bool> used_a(a.size()), used_b(b.size());
    double dot = 0.0;
    for (const Pair& pair : pairs)
    {
      if (used_a[pair.i] || used_b[pair.j]) continue;
      used_a[pair.i] = used_b[pair.j] = true;
      dot += pair.product;
    }
    // With a peak used at most once, only rounding can lift the quotient above 1.
    return std::min(1.0, dot / std::sqrt(norm_a * norm_b));
  }
}
