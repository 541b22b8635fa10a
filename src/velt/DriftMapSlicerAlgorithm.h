#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Tarvex::DriftMapSlicerAlgorithm
{
  /// Smoothing applied to each drift position over RT before spectra are dropped.
  enum class RTResampleMode
  {
    Simple,        ///< no smoothing
    Gauss,         ///< Gaussian filter
    MovingAverage, ///< centred moving average
  };

  /// "simple", "gauss" or (any other text) moving average.
  RTResampleMode parseRTResampleMode(const String& text);

  /// Centred moving average over the points within `half_window` positions of each point,
  /// truncated at both ends of the profile (the divisor is the number of points in the
  /// window). Linear in the number of points for any window. A window holding a NaN gives NaN.
  template <typename PeakT>
  void movingAverage(MSSpectrum<PeakT>& profile, std::size_t half_window)
  {
    const std::size_t n = profile.size();
    if (n < 2) return;
    const std::size_t e = std::min(half_window, n - 1);

    std::vector<double> means(n);
    double sum = 0.0;
    std::size_t nan_count = 0;
    auto enter = [&](std::size_t j) {
      const double v = profile[j].getIntensity();
      if (std::isnan(v)) ++nan_count;
      else sum += v;
    };
    auto leave = [&](std::size_t j) {
      const double v = profile[j].getIntensity();
      if (std::isnan(v)) --nan_count;
      else sum -= v;
    };
    for (std::size_t j = 0; j <= e; ++j) enter(j); // window of point 0: [0, e]
    for (std::size_t i = 0; i < n; ++i)
    {
      const std::size_t lo = i > e ? i - e : 0;
      const std::size_t hi = std::min(n - 1, i + e);
      means[i] = nan_count > 0 ? std::nan("") : sum / static_cast<double>(hi - lo + 1);
      if (i + e + 1 < n) enter(i + e + 1);
      if (i >= e) leave(i - e);
    }
    using Intensity = decltype(profile[0].getIntensity());
    for (std::size_t i = 0; i < n; ++i) profile[i].setIntensity(static_cast<Intensity>(means[i]));
  }

  /// Subtracts `shift` from the RT of every spectrum (chromatograms stay) and adds it to the
  /// map's "dead_time_rt" (0 when absent).
  void shiftByDeadTime(PeakMap& map, double shift);

  /// Resamples every spectrum onto a grid of `step` times the first spectrum's first point
  /// spacing, then corrects the intensities so that each grid point holds the mean of the input
  /// points around it. Returns false, with the reason in `problem`, when the map has no
  /// spectra or its first spectrum has fewer than two points or no increasing first spacing.
  /// Progress is reported with `log_type`.
  bool resampleDriftAxis(PeakMap& map, unsigned step, String& problem,
                         ProgressLogger::LogType log_type = ProgressLogger::NONE);

  /// Keeps the spectra at positions 0, step, 2 step, ... and the last one.
  void keepEveryNthSpectrum(PeakMap& map, unsigned step);

  /// Smooths each drift position over RT (Gauss with `gauss_parameters`, or a moving average of
  /// half window step / 2) through a transposition of the map, then keeps every `step`-th
  /// spectrum. The spectra keep their settings (native ID, processing list, ...) through the
  /// transpositions, and spectra without peaks stay as they are. Returns false, with the reason
  /// in `problem`, for a map without spectra; throws IMSTranspose::NotTransposable (map
  /// unchanged) for a map whose points a transposition could not keep apart.
  bool resampleRetentionTime(PeakMap& map, unsigned step, RTResampleMode mode, const Param& gauss_parameters,
                             String& problem, ProgressLogger::LogType log_type = ProgressLogger::NONE);
}
