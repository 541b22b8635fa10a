#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <vector>

namespace Tarvex
{
  /// Finds traces in a centroided map: runs of peaks at one position over consecutive spectra.
  ///
  /// Every peak at or above "noise_threshold_int" is a seed; seeds are taken in falling intensity.
  /// A trace grows from its seed spectrum by spectrum to both sides in turn: in each spectrum the
  /// peak nearest to the trace's recent position joins when it lies within "mass_error_ppm" of
  /// that position, is at or above the noise threshold and belongs to no other trace. The recent
  /// position comes from the trace's last six points at the end where it grows: the point of
  /// their intensity-weighted least-squares line (position over RT) at the spectrum's RT, and,
  /// when no peak matches there, their intensity-weighted mean position (positions that jitter
  /// from scan to scan can tilt the line). A peak that moves steadily along the position axis,
  /// as ion mobility peaks do while their concentration changes, so stays one trace, also across
  /// spectra in which it is missing; the mean of the whole trace would fall behind it by more
  /// than the tolerance. Growing both sides in turn lets a side that meets such a gap right after
  /// the seed follow the line the other side has shown. Growth to one side ends at the first or
  /// last spectrum, when the trace would get longer than "max_trace_length", and by
  /// "trace_termination_criterion": "outlier" ends it after more than "trace_termination_outliers"
  /// spectra in a row without a match; "sample_rate" ends it when the share of matched spectra
  /// falls below "min_sample_rate" (at least 1 %, which bounds the walk). A grown trace is kept
  /// when its RT length is at least "min_trace_length" (and at most "max_trace_length" when that
  /// is not negative), its matched share of the spectra it spans is at least "min_sample_rate",
  /// and its highest intensity is at least "chrom_peak_snr" times the noise threshold. The peaks
  /// of a grown trace seed nothing more, whether it is kept or not. Kept traces are labelled
  /// "T1", "T2", ... in the order found.
  class MassTraceDetection : public DefaultParamHandler
  {
  public:
    MassTraceDetection();

    /// Fills `traces` (emptied first) from `map`, whose spectra must be in RT order with their
    /// peaks sorted by position (else Exception::IllegalArgument). Peaks with a non-finite
    /// position or intensity are ignored.
    void run(const PeakMap& map, std::vector<MassTrace>& traces) const;

  protected:
    void updateMembers_() override;

  private:
    struct Growth;

    double mass_error_ppm_ = 20.0;
    double noise_threshold_int_ = 10.0;
    double chrom_peak_snr_ = 3.0;
    bool stop_by_outliers_ = true;
    int trace_termination_outliers_ = 5;
    double min_sample_rate_ = 0.5;
    double min_trace_length_ = 5.0;
    double max_trace_length_ = -1.0;
  };
}
