/*
 * Splits mass traces into elution peaks. Each trace is smoothed over retention time, cut at
 * valleys that are deep enough between neighbouring maxima, and its parts are kept or dropped by
 * signal and width. The smoothed values only steer the cutting and filtering; the parts carry the
 * original points. A separate pass over a whole set of traces removes those whose width is an
 * outlier among all of them.
 */
#include <Tarvex/ANALYSIS/FEATUREFINDER/ElutionPeakDetection.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    // Equals 2 * sqrt(2 * ln 2), the ratio of full width at half maximum to sigma of a Gaussian.
    constexpr double kFwhmPerSigma = 2.3548200450309493;
    constexpr double kValleyRatio = 0.5;

    // Indices of the local maxima (a plateau counts once, at its first point).
    std::vector<std::size_t> localMaxima(const std::vector<double>& v)
    {
      std::vector<std::size_t> maxima;
      for (std::size_t i = 0; i < v.size(); ++i)
      {
        // Both ends of the data count as falling off. For 1, 3, 3, 2, 5 the result is 1 and 4:
        // index 1 is compared with its left neighbour, and the end of its plateau, index 2, with
        // the right one.
        const bool above_left = i == 0 || v[i] > v[i - 1];
        std::size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[i]) ++j;
        const bool above_right = j + 1 == v.size() || v[i] > v[j + 1];
        if (above_left && above_right) maxima.push_back(i);
        i = j;
      }
      return maxima;
    }

    double quantile(const std::vector<double>& sorted, double q)
    {
      // Interpolates linearly between neighbours and needs at least one value, as size() - 1 would
      // wrap round. For 1, 2, 4, 8 and q = 0.25 the position is 0.75 and the result 1.75.
      const double position = q * static_cast<double>(sorted.size() - 1);
      const auto below = static_cast<std::size_t>(std::floor(position));
      const std::size_t above = std::min(below + 1, sorted.size() - 1);
      return sorted[below] + (position - static_cast<double>(below)) * (sorted[above] - sorted[below]);
    }
  }

  ElutionPeakDetection::ElutionPeakDetection() : DefaultParamHandler("ElutionPeakDetection")
  {
    defaults_.setValue("chrom_fwhm", 5.0, "Expected chromatographic peak width (in seconds).");
    defaults_.setValue("chrom_peak_snr", 3.0, "Minimum signal-to-noise a mass trace should have.");
    defaults_.setValue("noise_threshold_int", 10.0, "Intensity threshold below which peaks are regarded as noise.");
    defaults_.setValue("min_fwhm", 1.0, "Smallest FWHM (in seconds) of an elution peak (width_filtering 'fixed').");
    defaults_.setMinFloat("min_fwhm", 0.0);
    defaults_.setValue("max_fwhm", 60.0, "Largest FWHM (in seconds) of an elution peak (width_filtering 'fixed').");
    defaults_.setMinFloat("max_fwhm", 0.0);
    defaults_.setValue("width_filtering", "fixed",
                       "Filtering of elution peaks by width: 'fixed' keeps those within min_fwhm and max_fwhm, "
                       "'auto' leaves it to the width distribution of all peaks, 'off' keeps all.");
    defaults_.setValidStrings("width_filtering", {"off", "fixed", "auto"});
    defaults_.setValue("masstrace_snr_filtering", "false",
                       "Whether elution peaks below chrom_peak_snr times the noise threshold are dropped.");
    defaults_.setValidStrings("masstrace_snr_filtering", {"true", "false"});
    defaultsToParam_();
  }

  void ElutionPeakDetection::updateMembers_()
  {
    chrom_fwhm_ = param_.getValue("chrom_fwhm");
    chrom_peak_snr_ = param_.getValue("chrom_peak_snr");
    noise_threshold_int_ = param_.getValue("noise_threshold_int");
    min_fwhm_ = param_.getValue("min_fwhm");
    max_fwhm_ = param_.getValue("max_fwhm");
    width_filtering_ = param_.getValue("width_filtering").toString();
    snr_filtering_ = param_.getValue("masstrace_snr_filtering").toString() == "true";
  }

  void ElutionPeakDetection::detectPeaks(const std::vector<MassTrace>& traces, std::vector<MassTrace>& peaks) const
  {
    // Only this overload clears the output; the one for a single trace appends to it, which is how
    // the results add up here.
    peaks.clear();
    for (const MassTrace& trace : traces) detectPeaks(trace, peaks);
  }

  std::vector<double> ElutionPeakDetection::smooth_(const MassTrace& trace) const
  {
    const std::size_t n = trace.size();
    std::vector<double> smoothed(n);
    // The kernel is half as wide as the expected peak: a chrom_fwhm of 5 s gives a sigma of about
    // 1.06 s and a reach of 3.2 s.
    const double sigma = chrom_fwhm_ / 2.0 / kFwhmPerSigma;
    if (!(sigma > 0.0) || !std::isfinite(sigma))
    {
      // Without a usable width the raw intensities stand in for the smoothed ones.
      for (std::size_t i = 0; i < n; ++i) smoothed[i] = trace[i].getIntensity();
      return smoothed;
    }
    const double reach = 3.0 * sigma;
    std::size_t first = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
      // The window start only moves forward, which requires points in ascending retention time. It
      // cannot pass i, because point i lies within its own reach.
      const double rt = trace[i].getRT();
      while (trace[first].getRT() < rt - reach) ++first;
      double weight = 0.0;
      double sum = 0.0;
      for (std::size_t j = first; j < n && trace[j].getRT() <= rt + reach; ++j)
      {
        const double d = (trace[j].getRT() - rt) / sigma;
        const double w = std::exp(-0.5 * d * d);
        weight += w;
        sum += w * trace[j].getIntensity();
      }
      // Dividing by the summed weights evens out irregular spacing and the missing neighbours at
      // the ends of the trace.
      smoothed[i] = weight > 0.0 ? sum / weight : trace[i].getIntensity();
    }
    return smoothed;
  }

  void ElutionPeakDetection::detectPeaks(const MassTrace& trace, std::vector<MassTrace>& peaks) const
  {
    if (trace.empty()) return;
    const std::vector<double> smoothed = smooth_(trace);

    std::vector<std::size_t> ends;  // last index of every part but the last
    const std::vector<std::size_t> maxima = localMaxima(smoothed);
    std::size_t current = maxima.empty() ? 0 : maxima.front();
    for (std::size_t k = 1; k < maxima.size(); ++k)
    {
      const std::size_t next = maxima[k];
      const std::size_t valley =
          std::min_element(smoothed.begin() + current, smoothed.begin() + next + 1) - smoothed.begin();
      // For 10, 4, 8, 7, 9 the maxima are 0, 2 and 4. The valley 4 is at most half of 8, so a part
      // ends at index 1. The valley 7 is not, so 8 and 9 stay together and the parts are 0-1 and
      // 2-4.
      if (smoothed[valley] <= kValleyRatio * std::min(smoothed[current], smoothed[next]))
      {
        ends.push_back(valley);
        current = next;
      }
      else if (smoothed[next] > smoothed[current])
      {
        // Of two maxima left unseparated the higher one represents the part, so the next valley is
        // measured against its real apex.
        current = next;
      }
    }
    // Closes the last part, so every point falls into exactly one part, with a valley point going
    // to the part on its left.
    ends.push_back(trace.size() - 1);

    std::size_t begin = 0;
    for (std::size_t part = 0; part < ends.size(); ++part)
    {
      const std::size_t end = ends[part];
      MassTrace peak(std::vector<Peak2D>(trace.begin() + begin, trace.begin() + end + 1));
      // Has to be set before keep_, which reads the smoothed intensities of the part.
      peak.setSmoothedIntensities(std::vector<double>(smoothed.begin() + begin, smoothed.begin() + end + 1));
      peak.updateWeightedMeanRT();
      // A trace left whole keeps its label; otherwise parts get ".1", ".2" and so on. The number
      // counts dropped parts too, so the labels that remain may have gaps.
      peak.setLabel(ends.size() == 1 ? trace.getLabel() : trace.getLabel() + "." + String(part + 1));
      if (keep_(peak)) peaks.push_back(std::move(peak));
      begin = end + 1;
    }
  }

  bool ElutionPeakDetection::keep_(MassTrace& peak) const
  {
    const double fwhm = peak.estimateFWHM(true);
    // With the default values the smoothed apex must reach 3 * 10 = 30. A noise threshold of zero
    // or less turns this test off.
    if (snr_filtering_ && noise_threshold_int_ > 0.0 &&
        peak.getSmoothedIntensities()[peak.findMaxByIntPeak(true)] < chrom_peak_snr_ * noise_threshold_int_)
    {
      return false;
    }
    // Written as a negated range so that a NaN width is dropped too. Under 'auto' and 'off' any
    // width passes here.
    if (width_filtering_ == "fixed" && !(fwhm >= min_fwhm_ && fwhm <= max_fwhm_)) return false;
    return true;
  }

  void ElutionPeakDetection::filterByPeakWidth(const std::vector<MassTrace>& traces, std::vector<MassTrace>& kept) const
  {
    kept.clear();
    std::vector<MassTrace> measured;
    std::vector<double> widths;
    for (const MassTrace& trace : traces)
    {
      if (trace.empty()) continue;
      MassTrace copy = trace;
      // Measured on a copy, as the input is const. widths and measured grow together, so the same
      // index means the same trace; empty traces enter neither.
      widths.push_back(copy.estimateFWHM(copy.hasSmoothedIntensities()));
      measured.push_back(std::move(copy));
    }
    if (measured.empty()) return;
    std::vector<double> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    const double q1 = quantile(sorted, 0.25);
    const double q3 = quantile(sorted, 0.75);
    // Widths more than 1.5 interquartile ranges outside the quartiles are outliers. For 4, 5, 6,
    // 7, 30 the quartiles are 5 and 7 and the limits 2 and 10, so 30 is dropped.
    const double low = q1 - 1.5 * (q3 - q1);
    const double high = q3 + 1.5 * (q3 - q1);
    for (std::size_t i = 0; i < measured.size(); ++i)
    {
      // The limits are inclusive, so nothing is lost when all widths are equal and both limits
      // coincide.
      if (widths[i] >= low && widths[i] <= high) kept.push_back(std::move(measured[i]));
    }
  }
}
