#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/FILTERING/NOISEESTIMATION/SignalToNoiseEstimatorMedian.h>
#include <Tarvex/KERNEL/MSChromatogram.h>
#include <Tarvex/KERNEL/MSSpectrum.h>
#include <Tarvex/MATH/CubicSpline2d.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

namespace Tarvex
{
  /// Positions of the leftmost and rightmost raw point assigned to a picked peak.
  struct PickedPeakBounds
  {
    double left_position = 0.0;
    double right_position = 0.0;
  };

  /// Centroiding of profile spectra and chromatograms: each local maximum that passes the
  /// signal-to-noise and spacing tests is extended over its falling flanks, a cubic spline is
  /// laid through the collected points and the spline's maximum becomes the centroid.
  ///
  /// Parameters:
  /// - "signal_to_noise" (1.0): minimum signal-to-noise ratio of the apex, its neighbours and
  ///   the flank points; 0 switches the noise estimation off;
  /// - "spacing_difference_gap" (4.0): a flank ends at a gap wider than this many times the
  ///   smaller spacing next to the apex;
  /// - "spacing_difference" (1.5): flank points farther apart than this many times that spacing
  ///   count as missing;
  /// - "missing" (1): how many flank points per side may fail a test and still be taken;
  /// - "ms_levels" ([1]): MS levels whose spectra are picked; others are copied;
  /// - "SignalToNoise:": the parameters of the median noise estimator.
  class PeakPickerHiRes : public DefaultParamHandler, public ProgressLogger
  {
  public:
    using PeakBoundsList = std::vector<PickedPeakBounds>;

    PeakPickerHiRes() : DefaultParamHandler("PeakPickerHiRes")
    {
      defaults_.setValue("signal_to_noise", 1.0,
                         "Minimal signal-to-noise ratio for a peak to be picked (0.0 disables the noise estimation).");
      defaults_.setMinFloat("signal_to_noise", 0.0);
      defaults_.setValue("spacing_difference_gap", 4.0,
                         "The extension of a peak stops at a gap wider than this many times the smaller spacing "
                         "next to its apex.",
                         {"advanced"});
      defaults_.setMinFloat("spacing_difference_gap", 0.0);
      defaults_.setValue("spacing_difference", 1.5,
                         "Flank points farther than this many times the smaller spacing next to the apex from the "
                         "peak count as missing.",
                         {"advanced"});
      defaults_.setMinFloat("spacing_difference", 0.0);
      // Both factors at infinity switch the spacing tests off.
      defaults_.setMaxFloat("spacing_difference_gap", std::numeric_limits<double>::infinity());
      defaults_.setMaxFloat("spacing_difference", std::numeric_limits<double>::infinity());
      defaults_.setValue("missing", 1, "Maximal number of missing points allowed when extending a peak to the left "
                                       "or to the right.",
                         {"advanced"});
      defaults_.setMinInt("missing", 0);
      defaults_.setValue("ms_levels", IntList{1}, "List of MS levels for which the peak picking is applied.");
      defaults_.setMinInt("ms_levels", 0);
      defaults_.insert("SignalToNoise:", SignalToNoiseEstimatorMedian<MSSpectrum<Peak1D>>().getDefaults());
      defaults_.setSectionDescription("SignalToNoise", "Parameters of the median signal-to-noise estimator.");
      defaultsToParam_();
    }
    ~PeakPickerHiRes() override = default;

    /// Picks every spectrum of a level in "ms_levels" and every chromatogram of `input` into
    /// `output` (cleared first); other spectra are copied unchanged and add no bounds list.
    template <typename MapType>
    void pickExperiment(const MapType& input, MapType& output, std::vector<PeakBoundsList>& spectrum_bounds,
                        std::vector<PeakBoundsList>& chromatogram_bounds, bool check_spectrum_type = true) const
    {
      output.clear(true);
      output.setExperimentalSettings(input.getExperimentalSettings());
      output.resize(input.size());

      const std::size_t spectra = input.size(), chromatograms = input.getChromatograms().size();
      startProgress(0, static_cast<long long>(spectra + chromatograms), "picking peaks");
      for (std::size_t k = 0; k < spectra; ++k)
      {
        const auto& spectrum = input[k];
        const int level = static_cast<int>(spectrum.getMSLevel());
        if (std::find(picked_ms_levels_.begin(), picked_ms_levels_.end(), level) == picked_ms_levels_.end())
        {
          output[k] = spectrum;
        }
        else
        {
          if (check_spectrum_type && spectrum.getType() == SpectrumSettings::CENTROID)
          {
            throw Exception::IllegalArgument("TRANSFORMATIONS/RAW2PEAK/PeakPickerHiRes", 470,
                                             "Tarvex::PeakPickerHiRes::pickExperiment",
                                             "Error: Centroided data provided but profile spectra expected.");
          }
          PeakBoundsList bounds;
          pickSpectrum(spectrum, output[k], bounds, true);
          spectrum_bounds.push_back(std::move(bounds));
        }
        setProgress(static_cast<long long>(k + 1));
      }
      for (std::size_t j = 0; j < chromatograms; ++j)
      {
        typename MapType::ChromatogramType picked;
        PeakBoundsList bounds;
        pickChromatogram(input.getChromatograms()[j], picked, bounds);
        output.addChromatogram(picked);
        chromatogram_bounds.push_back(std::move(bounds));
        setProgress(static_cast<long long>(spectra + j + 1));
      }
      endProgress();
    }

    /// Picks one chromatogram (without spacing tests); settings and name are copied.
    template <typename ChromatogramT>
    void pickChromatogram(const ChromatogramT& input, ChromatogramT& output, PeakBoundsList& bounds) const
    {
      output.clear(true);
      output.setChromatogramSettings(input.getChromatogramSettings());
      output.setName(input.getName());
      MSSpectrum<typename ChromatogramT::PeakType> points, picked;
      points.assign(input.begin(), input.end());
      pickSpectrum(points, picked, bounds, false);
      output.insert(output.end(), picked.begin(), picked.end());
    }

    /// Centroids `input` into `output` (cleared first, then given the input's settings, RT, MS
    /// level and name, and the centroid type) and appends one bounds entry per centroid.
    template <typename SpectrumT>
    void pickSpectrum(const SpectrumT& input, SpectrumT& output, PeakBoundsList& bounds,
                      bool check_spacings = true) const
    {
      using PeakT = typename SpectrumT::PeakType;
      output.clear(true);
      output.setSpectrumSettings(input.getSpectrumSettings());
      output.setRT(input.getRT());
      output.setMSLevel(input.getMSLevel());
      output.setName(input.getName());
      output.setType(SpectrumSettings::CENTROID);
      if (input.size() < 5) return;

      const double infinity = std::numeric_limits<double>::infinity();
      const bool spacings = check_spacings && !(spacing_factor_ == infinity && gap_factor_ == infinity);
      SignalToNoiseEstimatorMedian<SpectrumT> noise = noiseEstimator_<SpectrumT>();
      const bool use_noise = sn_threshold_ > 0.0;
      if (use_noise) noise.estimateRange(input.begin(), input.end());
      auto sn = [&](std::size_t k) { return use_noise ? noise.ratioAt(input.begin() + static_cast<std::ptrdiff_t>(k)) : 0.0; };
      auto p = [&](std::size_t k) { return static_cast<double>(input[k].getPos()); };
      auto y = [&](std::size_t k) { return static_cast<double>(input[k].getIntensity()); };
      const double eps = std::numeric_limits<double>::epsilon();
      const std::size_t n = input.size();

      for (std::size_t i = 2; i < n - 2;)
      {
        if (std::fabs(y(i - 1)) < eps || std::fabs(y(i + 1)) < eps)
        {
          ++i;
          continue;
        }
        const double left_spacing = p(i) - p(i - 1), right_spacing = p(i + 1) - p(i);
        const double m = std::min(left_spacing, right_spacing);
        const bool candidate = y(i) > y(i - 1) && y(i) > y(i + 1) && sn(i) >= sn_threshold_ &&
                               sn(i - 1) >= sn_threshold_ && sn(i + 1) >= sn_threshold_ &&
                               (!spacings || (left_spacing < m * spacing_factor_ && right_spacing < m * spacing_factor_));
        if (!candidate)
        {
          ++i;
          continue;
        }
        // A dip between two higher points two places away is a split peak, not a peak.
        if (y(i - 2) > y(i - 1) && y(i + 2) > y(i + 1) && sn(i - 2) >= sn_threshold_ && sn(i + 2) >= sn_threshold_ &&
            (!spacings || (p(i - 1) - p(i - 2) < m * spacing_factor_ && p(i + 2) - p(i + 1) < m * spacing_factor_)))
        {
          i += 2;
          continue;
        }

        std::map<double, double> points{{p(i), y(i)}, {p(i - 1), y(i - 1)}, {p(i + 1), y(i + 1)}};
        const std::size_t left_bound = extendFlank_(i, n, -1, m, spacings, points, p, y, sn);
        const std::size_t right_bound = extendFlank_(i, n, +1, m, spacings, points, p, y, sn);
        if (points.size() < 4)
        {
          ++i;
          continue;
        }

        const CubicSpline2d spline(points);
        double a = p(i - 1), b = p(i + 1);
        while (true)
        {
          const double mid = (a + b) * 0.5;
          const double d = spline.derivatives(mid, 1);
          if (std::fabs(d) <= eps) break;
          (d < 0 ? b : a) = mid;
          if (b - a <= 1e-6) break;
        }
        const double apex = (a + b) * 0.5;
        PeakT peak;
        peak.setPos(apex);
        peak.setIntensity(static_cast<typename PeakT::IntensityType>(spline.eval(apex)));
        output.push_back(peak);
        bounds.push_back(PickedPeakBounds{p(left_bound), p(right_bound)});
        i = right_bound + 1;
      }
    }

  protected:
    void updateMembers_() override
    {
      sn_threshold_ = param_.getValue("signal_to_noise");
      spacing_factor_ = param_.getValue("spacing_difference");
      gap_factor_ = param_.getValue("spacing_difference_gap");
      max_missing_ = static_cast<unsigned>(static_cast<int>(param_.getValue("missing")));
      const IntList levels = param_.getValue("ms_levels");
      picked_ms_levels_.assign(levels.begin(), levels.end());
      spectrum_noise_ = configuredEstimator_<MSSpectrum<Peak1D>>();
    }

    /// A fresh estimator with the "SignalToNoise:" parameters; for spectra of Peak1D a copy of
    /// the one configured when the parameters were set (checking them anew for every spectrum
    /// costs more than the estimation of a short one).
    template <typename SpectrumT>
    SignalToNoiseEstimatorMedian<SpectrumT> noiseEstimator_() const
    {
      if constexpr (std::is_same_v<SpectrumT, MSSpectrum<Peak1D>>)
        return spectrum_noise_;
      else
        return configuredEstimator_<SpectrumT>();
    }

    template <typename SpectrumT>
    SignalToNoiseEstimatorMedian<SpectrumT> configuredEstimator_() const
    {
      SignalToNoiseEstimatorMedian<SpectrumT> noise;
      noise.setLogType(ProgressLogger::NONE);
      noise.setParameters(param_.copy("SignalToNoise:", true));
      return noise;
    }

    /// Walks from the apex i over one flank (direction -1 or +1) while the intensities do not
    /// rise, adding the points to `points`; returns the index of the outermost point reached.
    template <typename Position, typename Intensity, typename Ratio>
    std::size_t extendFlank_(std::size_t i, std::size_t n, int direction, double m, bool spacings,
                             std::map<double, double>& points, Position p, Intensity y, Ratio& sn) const
    {
      std::size_t bound = direction < 0 ? i - 1 : i + 1;
      unsigned missing = 0;
      bool zero_taken = false;
      for (std::size_t k = 2; !zero_taken && missing <= max_missing_; ++k)
      {
        if (direction < 0 ? k > i : i + k >= n) break;
        const std::size_t q = direction < 0 ? i - k : i + k;
        const auto& outer = direction < 0 ? *points.begin() : *points.rbegin();
        if (y(q) > outer.second) break;
        const double distance = direction < 0 ? outer.first - p(q) : p(q) - outer.first;
        if (spacings && !(distance < m * gap_factor_)) break;
        const bool passes = sn(q) >= sn_threshold_ && (!spacings || distance < m * spacing_factor_);
        if (passes || ++missing <= max_missing_) points.emplace(p(q), y(q));
        bound = q;
        if (y(q) == 0.0) zero_taken = true;
      }
      return bound;
    }

    double sn_threshold_ = 1.0;
    double spacing_factor_ = 1.5;
    double gap_factor_ = 4.0;
    unsigned max_missing_ = 1;
    std::vector<int> picked_ms_levels_{1};
    SignalToNoiseEstimatorMedian<MSSpectrum<Peak1D>> spectrum_noise_;
  };
}
