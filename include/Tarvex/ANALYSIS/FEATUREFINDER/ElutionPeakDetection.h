#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>

#include <vector>

namespace Tarvex
{
  /// Splits traces into elution peaks.
  ///
  /// detectPeaks smooths each trace along RT with a Gaussian kernel whose full width at half
  /// maximum is half of "chrom_fwhm" (weights normalised over the points within three kernel
  /// standard deviations, so uneven spacing is fine; no smoothing when "chrom_fwhm" is not
  /// positive) and stores the result as the trace's smoothed intensities. It then splits the
  /// trace at every valley of the smoothed intensities that falls to half of the lower of its
  /// two neighbouring maxima or below; shallower valleys join their maxima into one peak. The
  /// valley point belongs to the left part; parts of a split trace are labelled "<label>.1",
  /// "<label>.2", ... Then, per part: with "masstrace_snr_filtering" "true" its smoothed apex must
  /// reach "chrom_peak_snr" times "noise_threshold_int"; with "width_filtering" "fixed" its
  /// smoothed FWHM must lie within ["min_fwhm", "max_fwhm"]. "auto" leaves the width to
  /// filterByPeakWidth, "off" keeps every width.
  class ElutionPeakDetection : public DefaultParamHandler
  {
  public:
    ElutionPeakDetection();

    /// Fills `peaks` (emptied first) with the elution peaks of `traces`, in trace order.
    /// Empty traces are skipped.
    void detectPeaks(const std::vector<MassTrace>& traces, std::vector<MassTrace>& peaks) const;
    /// The elution peaks of one trace.
    void detectPeaks(const MassTrace& trace, std::vector<MassTrace>& peaks) const;

    /// Fills `kept` (emptied first) with the traces whose FWHM (smoothed when they have smoothed
    /// intensities) lies within the Tukey fences of all their widths: from the first quartile
    /// minus 1.5 interquartile ranges to the third quartile plus 1.5 interquartile ranges.
    void filterByPeakWidth(const std::vector<MassTrace>& traces, std::vector<MassTrace>& kept) const;

  protected:
    void updateMembers_() override;

  private:
    std::vector<double> smooth_(const MassTrace& trace) const;
    bool keep_(MassTrace& peak) const;

    double chrom_fwhm_ = 5.0;
    double chrom_peak_snr_ = 3.0;
    double noise_threshold_int_ = 10.0;
    double min_fwhm_ = 1.0;
    double max_fwhm_ = 60.0;
    String width_filtering_ = "fixed";
    bool snr_filtering_ = false;
  };
}
