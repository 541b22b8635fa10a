/*
 * Implements the steps that shift an IMS map in time and lower its resolution along drift and RT,
 * all in place. Resampling along drift puts the spectra on a coarser grid and then rescales the
 * intensities. Resampling along RT can first smooth each drift position: the map is transposed,
 * filtered spectrum by spectrum and transposed back, with the spectrum headers saved before and
 * restored after. Only then are spectra dropped. Unsuitable input is reported through a false
 * result and a text, except for maps that cannot be transposed, which throw.
 */
#include "DriftMapSlicerAlgorithm.h"

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>
#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>
#include <Tarvex/TRANSFORMATIONS/LinearResampler.h>

namespace Tarvex::DriftMapSlicerAlgorithm
{
  RTResampleMode parseRTResampleMode(const String& text)
  {
    if (text == "simple") return RTResampleMode::Simple;
    if (text == "gauss") return RTResampleMode::Gauss;
    return RTResampleMode::MovingAverage;
  }

  void shiftByDeadTime(PeakMap& map, double shift)
  {
    for (auto& spectrum : map) spectrum.setRT(spectrum.getRT() - shift);
    const String& key = IMSMetaValueDictionary::create().deadTime().key;
    // The shifts add up over repeated runs: a stored 5 and a shift of 3 give 8, so the original
    // times can still be recovered.
    const double previous = map.metaValueExists(key) ? map.getMetaValue(key).toDouble() : 0.0;
    map.setMetaValue(key, previous + shift);
  }

  namespace
  {
    /// Divides the end points by (step - 1) / 2 + 1 and the inner points by step.
    void correctResampledIntensities(MSSpectrum<Peak1D>& spectrum, unsigned step)
    {
      if (spectrum.empty()) return;
      // An inner grid point has input points on both sides, an end point on one side only. For
      // step 4 and linear weights, an end point collects 1 + 0.75 + 0.5 + 0.25 = 2.5, which is
      // this divisor, and an inner point collects 1 + 2 * 1.5 = 4, the step.
      const double end_divisor = (step - 1) * 0.5 + 1.0;
      spectrum.front().setIntensity(static_cast<float>(spectrum.front().getIntensity() / end_divisor));
      spectrum.back().setIntensity(static_cast<float>(spectrum.back().getIntensity() / end_divisor));
      // The bound leaves out the last point, which has already been divided; with two points the
      // loop does not run.
      for (std::size_t i = 1; i + 1 < spectrum.size(); ++i)
      {
        spectrum[i].setIntensity(static_cast<float>(spectrum[i].getIntensity() / step));
      }
    }
  }

  bool resampleDriftAxis(PeakMap& map, unsigned step, String& problem, ProgressLogger::LogType log_type)
  {
    if (map.empty())
    {
      problem = "No resampling possible on empty experiment -- aborting";
      return false;
    }
    const auto& first = map[0];
    if (first.size() < 2)
    {
      problem = "No resampling possible on spectrum with less than two points -- aborting";
      return false;
    }
    // Only the first two points of the first spectrum set the grid: positions 1.0 and 1.5 with
    // step 3 give a spacing of 1.5.
    const double spacing = step * (first[1].getPos() - first[0].getPos());
    // Catches NaN and infinite positions as well as equal or falling ones, before the resampler is
    // given an unusable spacing.
    if (!std::isfinite(spacing) || spacing <= 0.0)
    {
      problem = "No resampling possible on spectrum whose first two points are not in increasing order -- aborting";
      return false;
    }

    LinearResampler resampler;
    resampler.setLogType(log_type);
    Param parameters = resampler.getDefaults();
    parameters.setValue("spacing", spacing);
    resampler.setParameters(parameters);
    resampler.rasterMap(map);
    // Must follow the resampling, since the divisors apply to the summed intensities on the new
    // grid.
    for (auto& spectrum : map) correctResampledIntensities(spectrum, step);
    return true;
  }

  void keepEveryNthSpectrum(PeakMap& map, unsigned step)
  {
    const std::size_t n = map.size();
    // A step of 0 also returns here; the loop below would never advance with it.
    if (n == 0 || step <= 1) return;
    std::vector<MSSpectrum<Peak1D>> kept;
    kept.reserve(n / step + 2);
    for (std::size_t i = 0; i < n; i += step) kept.push_back(std::move(map[i]));
    // Adds the last spectrum unless the loop took it, so the RT range keeps its end. With 8
    // spectra and step 3 the loop keeps 0, 3 and 6, and 7 is added; with 7 spectra, 6 is already
    // the last. Without the test, a spectrum that was already moved from would be added again.
    if ((n - 1) % step != 0) kept.push_back(std::move(map[n - 1]));
    map.setSpectra(std::move(kept));
  }

  namespace
  {
    /// What a spectrum carries besides its peaks, to be put back after the two transpositions.
    struct SpectrumHeader
    {
      double rt;
      bool has_peaks;
      unsigned int ms_level;
      String name;
      SpectrumSettings settings;
    };

    /// The headers in the order the transposition gives the spectra back: by RT, stable, NaN last.
    std::vector<SpectrumHeader> headersByRT(const PeakMap& map)
    {
      std::vector<SpectrumHeader> headers;
      headers.reserve(map.size());
      for (const auto& spectrum : map)
      {
        headers.push_back({spectrum.getRT(), !spectrum.empty(), spectrum.getMSLevel(), spectrum.getName(),
                           spectrum.getSpectrumSettings()});
      }
      std::stable_sort(headers.begin(), headers.end(), [](const SpectrumHeader& a, const SpectrumHeader& b) {
        return Math::lessNaNLast(a.rt, b.rt);
      });
      return headers;
    }

    /// Puts the headers back on the spectra that the transpositions returned (those with peaks,
    /// in header order) and the spectra without peaks, which have nothing to transpose, back
    /// into their places.
    void restoreHeaders(PeakMap& map, const std::vector<SpectrumHeader>& headers)
    {
      std::vector<MSSpectrum<Peak1D>> spectra(headers.size());
      std::size_t returned = 0;
      for (std::size_t i = 0; i < headers.size(); ++i)
      {
        // `returned` advances only for headers with peaks. If the second of three spectra was
        // empty, the two returned ones go to places 0 and 2, and place 1 stays without peaks.
        if (headers[i].has_peaks && returned < map.size()) spectra[i] = std::move(map[returned++]);
        spectra[i].setSpectrumSettings(headers[i].settings);
        spectra[i].setRT(headers[i].rt);
        spectra[i].setMSLevel(headers[i].ms_level);
        spectra[i].setName(headers[i].name);
      }
      map.setSpectra(std::move(spectra));
    }
  }

  bool resampleRetentionTime(PeakMap& map, unsigned step, RTResampleMode mode, const Param& gauss_parameters,
                             String& problem, ProgressLogger::LogType log_type)
  {
    if (map.empty())
    {
      problem = "No resampling possible on empty experiment -- aborting";
      return false;
    }
    if (mode != RTResampleMode::Simple)
    {
      // Has to be taken before the first transposition, after which the spectra stand for drift
      // positions and the original headers are gone.
      const std::vector<SpectrumHeader> headers = headersByRT(map);
      IMSTranspose::transpose(map);
      if (mode == RTResampleMode::Gauss)
      {
        GaussFilter filter;
        filter.setLogType(log_type);
        filter.setParameters(gauss_parameters);
        filter.smoothMap(map);
      }
      else
      {
        // Each spectrum is now one drift position running over RT, so smoothing it smooths over
        // RT. The half window is cut to a whole number: steps 4 and 5 both give 2, a window of up
        // to 5 points.
        for (auto& spectrum : map) movingAverage(spectrum, static_cast<std::size_t>(step * 0.5));
      }
      IMSTranspose::transpose(map);
      restoreHeaders(map, headers);
    }
    // Thinning comes last so that the dropped spectra still contribute to the smoothed values of
    // those kept.
    keepEveryNthSpectrum(map, step);
    return true;
  }
}
