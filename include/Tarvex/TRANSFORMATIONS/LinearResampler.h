#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tarvex
{
  /// Linear resampling of spectra onto an equidistant grid of spacing "spacing".
  ///
  /// Each intensity is split between its two grid neighbours in proportion to closeness, so the
  /// sum of intensities is kept. The grid runs from the lowest to the highest position of the
  /// spectrum (its first and last point when sorted); positions that are NaN are skipped.
  class LinearResampler : public DefaultParamHandler, public ProgressLogger
  {
  public:
    LinearResampler();

    double getSpacing() const { return spacing_; }

    /// Replaces the peaks of `spectrum` by the grid points; metadata and data arrays stay.
    /// An empty spectrum (or one without a usable position) is left as it is.
    template <typename PeakT>
    void rasterSpectrum(MSSpectrum<PeakT>& spectrum) const
    {
      checkSpacing_(spacing_);
      const double s = spacing_;
      double x0 = std::numeric_limits<double>::infinity();
      double xe = -std::numeric_limits<double>::infinity();
      for (const PeakT& peak : spectrum)
      {
        if (std::isnan(peak.getPos())) continue;
        x0 = std::min(x0, peak.getPos());
        xe = std::max(xe, peak.getPos());
      }
      if (!(x0 <= xe)) return;
      if (!std::isfinite(x0) || !std::isfinite(xe))
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "LinearResampler: cannot resample a spectrum with an infinite position");
      }
      const double count = std::ceil((xe - x0) / s + 1.0);
      if (!(count <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "LinearResampler: the spacing " + String(s) +
                                             " is too small for the position range " + String(x0) + " to " +
                                             String(xe));
      }
      const std::int32_t n = std::max<std::int32_t>(1, static_cast<std::int32_t>(count));

      std::vector<PeakT> grid(static_cast<std::size_t>(n));
      for (std::int32_t k = 0; k < n; ++k) grid[k].setPos(x0 + k * s);
      for (const PeakT& peak : spectrum)
      {
        const double x = peak.getPos();
        if (std::isnan(x)) continue;
        const double intensity = peak.getIntensity();
        // Rounding may put the floor one step outside the grid: clamp.
        const double raw_index = std::floor((x - x0) / s);
        const std::int32_t k = static_cast<std::int32_t>(std::clamp(raw_index, 0.0, static_cast<double>(n - 1)));
        const double left = x0 + k * s;
        const double right = x0 + (k + 1) * s;
        addIntensity_(grid[k], intensity * std::fabs(x - right) / s);
        if (k + 1 < n) addIntensity_(grid[k + 1], intensity * std::fabs(x - left) / s);
      }
      static_cast<std::vector<PeakT>&>(spectrum) = std::move(grid);
    }

    /// Resamples every spectrum of `map`; chromatograms are not touched.
    template <typename PeakT>
    void rasterMap(MSExperiment<PeakT>& map) const
    {
      startProgress(0, static_cast<long long>(map.size()), "resampling of data");
      for (std::size_t i = 0; i < map.size(); ++i)
      {
        rasterSpectrum(map[i]);
        setProgress(static_cast<long long>(i));
      }
      endProgress();
    }

  protected:
    /// Takes "spacing"; throws Exception::IllegalArgument unless it is a positive finite number.
    void updateMembers_() override;

    static void checkSpacing_(double spacing)
    {
      if (!std::isfinite(spacing) || spacing <= 0.0)
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "LinearResampler: the spacing must be a positive number, got " +
                                             String(spacing));
      }
    }

  private:
    template <typename PeakT>
    static void addIntensity_(PeakT& peak, double share)
    {
      using Intensity = decltype(peak.getIntensity());
      peak.setIntensity(static_cast<Intensity>(peak.getIntensity() + share));
    }

    double spacing_ = 0.05;
  };
}
