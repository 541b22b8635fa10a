/*
 * Removes short-lived spikes from raw scans by comparing each picked centroid with the scans
 * around it. One filtered copy of the map supplies centroids and another the intensities to test;
 * both are made once, before any raw point changes, so earlier removals don't influence later
 * decisions on support. A centroid without enough support has its raw points flattened between the
 * bounds reported by the picker. Those bounds lie in the picked map or in bounds_, depending on
 * the picker, so filterAndPick or setPickedBounds has to run before removeDroplet when the
 * high-resolution picker is used.
 */
#include "SprayArtifactRemoverAlgorithm.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FILTERING/BASELINE/MorphologicalFilter.h>
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerCWT.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>

namespace Tarvex
{
  SprayArtifactRemoverAlgorithm::SprayArtifactRemoverAlgorithm(const Settings& settings, std::ostream& out)
      : settings_(settings), out_(out)
  {
  }

  void SprayArtifactRemoverAlgorithm::findAndRemoveDroplets(PeakMap& map)
  {
    PeakMap tested, picked;
    filterAndPick(map, tested, picked);
    const double peak_bound = settings_.peak_bound;

    for (std::size_t w = 0; w < picked.size(); ++w)
    {
      const MSSpectrum<Peak1D>& centroids = picked[w];
      out_ << "scan: " << w << " RT: " << centroids.getRT() << " picked: " << centroids.size() << '\n';
      for (std::size_t k = 0; k < centroids.size(); ++k)
      {
        // The centroid and the tested intensity come from differently filtered copies, so they are
        // matched by position and not by index.
        const double x = centroids[k].getPos();
        const float intensity = tested[w][tested[w].nearestPeakIndex(x)].getIntensity();
        // Too weak to be judged: such a centroid is neither counted nor removed, and its raw
        // points stay as they are.
        if (intensity < peak_bound)
        {
          out_ << "skipping at: " << x << " with intensity: " << intensity << '\n';
          continue;
        }
        // Zero is free to mean "not supported", since a run that reaches the threshold counts at
        // least scan w itself.
        const std::uint64_t count = supportingScans(tested, picked, w, x);
        if (count > 0)
          out_ << "saved by window: " << w << " " << x << " " << count << '\n';
        else
          removeDroplet(map, picked, w, k);
      }
    }
    out_.flush();
  }

  void SprayArtifactRemoverAlgorithm::filterAndPick(const PeakMap& map, PeakMap& tested, PeakMap& picked)
  {
    // The filter works in place, so each result needs its own copy while the raw map stays
    // untouched.
    PeakMap filtered = map;
    tested = map;
    MorphologicalFilter filter;
    filter.setLogType(settings_.log_type);
    Param filter_param = filter.getParameters();
    filter_param.setValue("method", "tophat");
    // A top-hat keeps what is narrower than its element and takes away what is wider. The short
    // element (0.06 by default) therefore leaves broad signals little intensity in the tested
    // copy, while the longer one (0.5) mainly takes off the baseline before picking.
    filter_param.setValue("struc_elem_length", 2.0 * settings_.fwhm);
    filter.setParameters(filter_param);
    filter.filterAllSpectra(tested);
    filter_param.setValue("struc_elem_length", settings_.struc_elem_length);
    filter.setParameters(filter_param);
    filter.filterAllSpectra(filtered);

    // Bounds of an earlier run must not survive, since the CWT branch returns without filling this
    // list.
    bounds_.clear();
    if (settings_.use_cwt_picker)
    {
      PeakPickerCWT picker;
      picker.setLogType(settings_.log_type);
      Param p = picker.getParameters();
      p.setValue("signal_to_noise", settings_.signal_to_noise);
      p.setValue("SignalToNoiseEstimationParameter:win_len", 2.0);
      p.setValue("peak_width", settings_.fwhm);
      p.setValue("fwhm_upper_bound_factor", settings_.fwhm_upper_bound_factor);
      p.setValue("thresholds:peak_bound", settings_.peak_bound);
      picker.setParameters(p);
      picker.pickExperiment(filtered, picked);
      return;
    }

    PeakPickerHiRes picker;
    picker.setLogType(settings_.log_type);
    Param p = picker.getParameters();
    p.setValue("signal_to_noise", settings_.signal_to_noise);
    // boundsOf_ looks bounds up by scan number. A level left out of the picking could shift or
    // shorten the list, so all levels present are requested.
    std::set<int> levels;
    for (const MSSpectrum<Peak1D>& spectrum : filtered) levels.insert(static_cast<int>(spectrum.getMSLevel()));
    p.setValue("ms_levels", IntList(levels.begin(), levels.end()));
    picker.setParameters(p);
    std::vector<PeakPickerHiRes::PeakBoundsList> chromatogram_bounds;
    picker.pickExperiment(filtered, picked, bounds_, chromatogram_bounds, true);
  }

  bool SprayArtifactRemoverAlgorithm::supports_(const PeakMap& tested, const PeakMap& picked, std::size_t v, double x) const
  {
    const MSSpectrum<Peak1D>& centroids = picked[v];
    if (centroids.empty()) return false;
    // Written as a negated "less than", so that a NaN distance or tolerance is refused as well.
    if (!(std::fabs(x - centroids[centroids.nearestPeakIndex(x)].getPos()) < settings_.dt_tolerance)) return false;
    const MSSpectrum<Peak1D>& filtered = tested[v];
    return !filtered.empty() && filtered[filtered.nearestPeakIndex(x)].getIntensity() >= settings_.peak_bound;
  }

  std::uint64_t SprayArtifactRemoverAlgorithm::supportingScans(const PeakMap& tested, const PeakMap& picked, std::size_t w,
                                                      double x) const
  {
    // Runs of at most `window` scans, slid from the first one that holds w to the last one.
    const long long n = static_cast<long long>(picked.size());
    // Signed arithmetic lets scan - window + 1 fall below zero near the start of the map, where
    // std::max cuts it to 0. Unsigned values would wrap around.
    const long long window = static_cast<long long>(settings_.window);
    const long long scan = static_cast<long long>(w);
    const long long first = std::max(0LL, scan - window + 1);
    const long long last = std::min(n, scan + window);
    // The first run is [first, t). For w = 20 and a window of 10 in a long map, first is 11, last
    // is 30 and t is 21, so the first run covers scans 11 to 20 and the final one 20 to 29.
    const long long t = std::min(first + window, last);
    const std::uint64_t threshold = settings_.threshold();

    // Starts at 1 for scan w, which the loop below skips so that it isn't counted twice.
    std::uint64_t count = 1;
    std::vector<char> marked(static_cast<std::size_t>(std::max(0LL, t - first)), 0);
    for (long long v = first; v < t; ++v)
    {
      if (v != scan && supports_(tested, picked, static_cast<std::size_t>(v), x))
      {
        ++count;
        marked[static_cast<std::size_t>(v - first)] = 1;
      }
    }
    // Each step moves the run by one scan: in the example, s = 21 drops scan 11, remembered in
    // marked[0], and adds scan 21. The test at the top returns as soon as a run suffices, so later
    // runs go unexamined.
    for (long long s = t; s < last; ++s)
    {
      if (count >= threshold) return count;
      // The scan that leaves always lies before w, inside the first run.
      if (marked[static_cast<std::size_t>(s - t)]) --count;
      if (supports_(tested, picked, static_cast<std::size_t>(s), x)) ++count;
    }
    // The last run has not been tested inside the loop. If the map ends so early that no slide was
    // possible, this is the only test.
    return count >= threshold ? count : 0;
  }

  PickedPeakBounds SprayArtifactRemoverAlgorithm::boundsOf_(const PeakMap& picked, std::size_t w, std::size_t k) const
  {
    auto missing = [&](const String& what) {
      return Exception::MissingInformation(
          __FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
          "spectrum " + String(static_cast<unsigned long long>(w)) + " (RT " + String(picked[w].getRT()) +
              "): no bounds of centroid " + String(static_cast<unsigned long long>(k)) + ": " + what);
    };
    if (settings_.use_cwt_picker)
    {
      // The CWT picker stores bounds as float arrays beside the centroids, with entry k belonging
      // to centroid k. Both the number of arrays and their lengths are checked before reading.
      const auto& arrays = picked[w].getFloatDataArrays();
      if (arrays.size() <= PeakPickerCWT::RIGHT_BOUND)
        throw missing("the picked spectrum has " + String(static_cast<unsigned long long>(arrays.size())) +
                      " float data arrays, the bounds are arrays 7 and 8");
      if (arrays[PeakPickerCWT::LEFT_BOUND].size() <= k || arrays[PeakPickerCWT::RIGHT_BOUND].size() <= k)
        throw missing("the bound arrays 7 and 8 are shorter than the centroid list");
      return {arrays[PeakPickerCWT::LEFT_BOUND][k], arrays[PeakPickerCWT::RIGHT_BOUND][k]};
    }
    if (w >= bounds_.size() || k >= bounds_[w].size())
      throw missing("the peak picker reported no bounds for it");
    return bounds_[w][k];
  }

  double SprayArtifactRemoverAlgorithm::rawWidth_(const MSSpectrum<Peak1D>& raw, double x, std::size_t h, std::size_t l)
  {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::size_t size = raw.size();
    auto I = [&](std::size_t q) { return raw[q].getIntensity(); };
    auto p = [&](std::size_t q) { return raw[q].getPos(); };
    const std::size_t o = raw.nearestPeakIndex(x);
    const float top = I(o);
    // Half the apex height above the mean of the two edge points: with an apex of 100 and edges of
    // 10 and 30, the mean is 20, the height 80 and v is 40.
    const double v = (top - (I(h) + I(l)) * 0.5) * 0.5;

    // n walks left and u right until the intensity has dropped by at least v, in the example to 60
    // or less.
    std::size_t n = o;
    while (n > 0 && top - I(n) < v) --n;
    std::size_t u = o;
    while (u < size && top - I(u) < v) ++u;
    // No half-height point on one side, or none beside the apex: no width.
    if ((n == 0 && top - I(0) < v) || u >= size || u == 0 || n + 1 >= size) return infinity;

    const double s1 = static_cast<float>(I(n + 1) - I(n)) / (p(n + 1) - p(n));
    const double s2 = static_cast<float>(I(u) - I(u - 1)) / (p(u) - p(u - 1));
    const double left = p(n + 1) - static_cast<double>(I(n + 1) - v) / s1;
    const double right = p(u - 1) + static_cast<double>(v - I(u - 1)) / s2;
    const double fwhm = right - left;
    // Equal neighbouring intensities give a zero slope and a result that isn't finite. Infinity
    // makes the caller treat the peak as too wide and leave it alone.
    return std::isfinite(fwhm) ? fwhm : infinity;
  }

  void SprayArtifactRemoverAlgorithm::removeDroplet(PeakMap& raw_map, const PeakMap& picked, std::size_t w, std::size_t k)
  {
    const double x = picked[w][k].getPos();
    out_ << "centroid: " << x << '\n';
    PickedPeakBounds bounds = boundsOf_(picked, w, k);
    double left = bounds.left_position, right = bounds.right_position;

    MSSpectrum<Peak1D>& raw = raw_map[w];
    // Each bound is moved to its nearest raw point and then one point outwards where there is one,
    // so that the line starts and ends beside the peak. The points h and l themselves are never
    // changed.
    std::size_t h = raw.nearestPeakIndex(left), l = raw.nearestPeakIndex(right);
    if (h > 0)
    {
      --h;
      left = raw[h].getPos();
    }
    if (l + 1 < raw.size())
    {
      ++l;
      right = raw[l].getPos();
    }

    // Only the high-resolution branch measures the width here; the CWT picker has already received
    // the upper bound factor as a parameter.
    if (!settings_.use_cwt_picker)
    {
      const double fwhm = rawWidth_(raw, x, h, l);
      if (fwhm > settings_.maxFwhm())
      {
        out_ << "Too large fwhm: " << fwhm << '\n';
        return;
      }
    }

    // Without a point strictly between h and l there is nothing to replace, and equal positions
    // would divide by zero below.
    if (h + 1 >= l || !(right > left)) return;
    const float base = raw[h].getIntensity();
    // From 10 at position 1.0 to 20 at 1.4 the slope is 25, so a point at 1.2 is set to 15.
    const double slope = static_cast<float>(raw[l].getIntensity() - base) / (right - left);
    for (std::size_t q = h + 1; q < l; ++q)
    {
      const double value = (raw[q].getPos() - left) * slope + base;
      out_ << q << " " << value << " " << raw[q].getIntensity() << '\n';
      // Zero is the lower limit, and a NaN value fails the comparison and becomes 0 too.
      raw[q].setIntensity(value > 0.0 ? static_cast<float>(value) : 0.0f);
    }
  }
}
