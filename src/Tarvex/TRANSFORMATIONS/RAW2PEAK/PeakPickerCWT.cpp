/*
 * Turns profile spectra into centroided ones. pickExperiment copies the settings and hands each
 * spectrum to pick, which correlates it with a Mexican-hat wavelet, takes local maxima of the
 * result as seeds and works through them strongest first. A seed climbs to a raw local maximum,
 * grows down both flanks, is tested against the thresholds and gets a refined apex; the points it
 * covers are then closed to weaker seeds. Peaks come out ordered by position, and entry i of each
 * float array belongs to output peak i. Input positions must ascend, as the window search and the
 * flank geometry rely on it.
 */
#include <Tarvex/TRANSFORMATIONS/RAW2PEAK/PeakPickerCWT.h>

#include <Tarvex/FILTERING/NOISEESTIMATION/SignalToNoiseEstimatorMedian.h>
#include <Tarvex/MATH/CubicSpline2d.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Tarvex
{
  // The order must match the `values` list in pick, because names and numbers are paired by index
  // alone.
  const char* const PeakPickerCWT::array_names[ARRAY_COUNT] = {
      "Area", "FWHM", "LeftWidth", "RightWidth", "SignalToNoise", "TransformIntensity", "MaximumIntensity",
      MetaValueKeys::left_bound_array, MetaValueKeys::right_bound_array};

  namespace
  {
    using Spectrum = MSSpectrum<Peak1D>;

    /// A Gaussian peak of this FWHM has its sigma as the best-matching Mexican-hat scale.
    constexpr double fwhm_per_sigma = 2.3548200450309493;

    /// Correlation of the profile with a Mexican hat of the given scale, each point weighted by
    /// the width of the position interval it stands for (so uneven grids are handled).
    std::vector<double> waveletTransform(const Spectrum& s, double scale)
    {
      const std::size_t n = s.size();
      std::vector<double> weight(n), transform(n, 0.0);
      for (std::size_t j = 0; j < n; ++j)
      {
        const std::size_t lo = j > 0 ? j - 1 : j, hi = j + 1 < n ? j + 1 : j;
        // Half the distance between the two neighbours, or the single gap at either end: positions
        // 1.0, 1.1, 1.3 give 0.1, 0.15, 0.2. A lone point would divide by zero, so callers need at
        // least two.
        weight[j] = (s[hi].getPos() - s[lo].getPos()) / static_cast<double>(hi - lo);
      }
      // Five scales out, the hat has shrunk to less than 1e-4 of its centre value, so the sum can
      // stop there.
      const double support = 5.0 * scale;
      // The window [lo, hi) only moves forward as the centre does, so it is never searched again
      // from the start.
      std::size_t lo = 0, hi = 0;
      for (std::size_t i = 0; i < n; ++i)
      {
        const double centre = s[i].getPos();
        while (s[lo].getPos() < centre - support) ++lo;
        while (hi < n && s[hi].getPos() <= centre + support) ++hi;
        double sum = 0.0;
        for (std::size_t j = lo; j < hi; ++j)
        {
          const double t = (s[j].getPos() - centre) / scale;
          const double t2 = t * t;
          sum += s[j].getIntensity() * (1.0 - t2) * std::exp(-0.5 * t2) * weight[j];
        }
        transform[i] = sum / scale;
      }
      return transform;
    }

    struct PickedPeak
    {
      double position = 0.0;
      double height = 0.0;
      float values[PeakPickerCWT::ARRAY_COUNT] = {};
    };

    /// Apex by bisection on the derivative of a spline through the flank points, between the
    /// apex's neighbours; a parabola through the top three points when there are fewer than four.
    std::pair<double, double> refineApex(const Spectrum& s, std::size_t left, std::size_t apex, std::size_t right)
    {
      // Needs left < apex < right; pick skips peaks that lack a flank.
      const double x0 = s[apex - 1].getPos(), x1 = s[apex].getPos(), x2 = s[apex + 1].getPos();
      if (right - left + 1 < 4)
      {
        const double y0 = s[apex - 1].getIntensity(), y1 = s[apex].getIntensity(), y2 = s[apex + 1].getIntensity();
        const double d0 = (y1 - y0) / (x1 - x0), d1 = (y2 - y1) / (x2 - x1);
        // Second-order coefficient of the parabola in Newton form. Positions 0, 1, 2 with
        // intensities 2, 4, 3 give d0 = 2, d1 = -1 and curvature -1.5, hence a vertex at about
        // 1.167 with height 4.04.
        const double curvature = (d1 - d0) / (x2 - x0);
        // Three equal intensities have no vertex, so the sampled apex stands.
        if (!(curvature < 0.0)) return {x1, y1};
        const double vertex = std::clamp(0.5 * (x0 + x1) - d0 / (2.0 * curvature), x0, x2);
        return {vertex, y1 + (vertex - x1) * (d0 + curvature * (vertex - x0))};
      }
      std::map<double, double> points;
      for (std::size_t k = left; k <= right; ++k) points.emplace(s[k].getPos(), s[k].getIntensity());
      const CubicSpline2d spline(points);
      double a = x0, b = x2;
      while (b - a > 1e-6)
      {
        const double mid = 0.5 * (a + b);
        // A negative slope puts the maximum to the left of mid, so b moves there; otherwise a
        // does.
        const double d = spline.derivatives(mid, 1);
        if (std::fabs(d) <= std::numeric_limits<double>::epsilon()) break;
        (d < 0.0 ? b : a) = mid;
      }
      const double x = 0.5 * (a + b);
      return {x, spline.eval(x)};
    }

    /// Position where the flank from `apex` towards `bound` (step -1 or +1) falls to `level`,
    /// interpolated linearly; the bound's position when it stays above.
    double crossing(const Spectrum& s, std::size_t apex, std::size_t bound, int step, double level)
    {
      std::size_t k = apex;
      while (k != bound && s[k].getIntensity() > level) k = step < 0 ? k - 1 : k + 1;
      if (s[k].getIntensity() > level || k == apex) return s[k].getPos();
      const std::size_t inner = step < 0 ? k + 1 : k - 1;
      const double y_out = s[k].getIntensity(), y_in = s[inner].getIntensity();
      // An inner point at 1.0 with intensity 8 and an outer one at 1.1 with 2 cross level 5 at
      // 1.05. The divisor is positive, since y_in is above the level and y_out is not.
      return s[k].getPos() + (level - y_out) * (s[inner].getPos() - s[k].getPos()) / (y_in - y_out);
    }
  }

  PeakPickerCWT::PeakPickerCWT() : DefaultParamHandler("PeakPickerCWT")
  {
    defaults_.setValue("signal_to_noise", 1.0,
                       "Minimal signal-to-noise ratio of a peak's apex (0.0 disables the noise estimation).");
    defaults_.setMinFloat("signal_to_noise", 0.0);
    defaults_.setValue("peak_width", 0.15, "Approximate full width at half maximum of the peaks (position units).");
    defaults_.setMinFloat("peak_width", 1e-9);
    defaults_.setValue("fwhm_upper_bound_factor", 0.0,
                       "Peaks wider than 'peak_width' times this factor are dropped (0.0: no upper bound).");
    defaults_.setMinFloat("fwhm_upper_bound_factor", 0.0);
    defaults_.setValue("thresholds:peak_bound", 10.0, "Minimal raw intensity of a peak's apex.");
    defaults_.setMinFloat("thresholds:peak_bound", 0.0);
    defaults_.setSectionDescription("thresholds", "Thresholds of the picked peaks.");
    // The estimator's own defaults live under this prefix; pick cuts the same prefix off again, so
    // both strings must agree.
    defaults_.insert("SignalToNoiseEstimationParameter:",
                     SignalToNoiseEstimatorMedian<Spectrum>().getDefaults());
    defaults_.setSectionDescription("SignalToNoiseEstimationParameter",
                                    "Parameters of the median signal-to-noise estimator.");
    defaultsToParam_();
  }

  PeakPickerCWT::~PeakPickerCWT() = default;

  void PeakPickerCWT::updateMembers_()
  {
    signal_to_noise_ = param_.getValue("signal_to_noise");
    peak_width_ = param_.getValue("peak_width");
    fwhm_upper_bound_factor_ = param_.getValue("fwhm_upper_bound_factor");
    peak_bound_ = param_.getValue("thresholds:peak_bound");
  }

  void PeakPickerCWT::pickExperiment(const PeakMap& input, PeakMap& output) const
  {
    // The output is emptied before the input is read, so the two must be different objects.
    output.clear(true);
    output.setExperimentalSettings(input.getExperimentalSettings());
    output.setChromatograms(input.getChromatograms());
    // One spectrum per input spectrum, so index k means the same scan in both maps even if nothing
    // is picked in it.
    output.resize(input.size());
    startProgress(0, static_cast<long long>(input.size()), "picking peaks");
    for (std::size_t k = 0; k < input.size(); ++k)
    {
      pick(input[k], output[k]);
      setProgress(static_cast<long long>(k + 1));
    }
    endProgress();
  }

  void PeakPickerCWT::pick(const Spectrum& input, Spectrum& output) const
  {
    output.clear(true);
    output.setSpectrumSettings(input.getSpectrumSettings());
    output.setRT(input.getRT());
    output.setMSLevel(input.getMSLevel());
    output.setName(input.getName());
    output.setType(SpectrumSettings::CENTROID);
    Spectrum::FloatDataArrays arrays(ARRAY_COUNT);
    for (int a = 0; a < ARRAY_COUNT; ++a) arrays[a].setName(array_names[a]);
    const std::size_t n = input.size();
    if (n < 5)
    {
      // Too few points to pick from; the named arrays are still attached, without values.
      output.setFloatDataArrays(arrays);
      return;
    }

    // The default width of 0.15 gives a scale of about 0.064.
    const std::vector<double> transform = waveletTransform(input, peak_width_ / fwhm_per_sigma);
    std::vector<std::size_t> seeds;
    for (std::size_t i = 1; i + 1 < n; ++i)
    {
      // The uneven comparison lets a plateau seed once, at its last point: 1, 3, 3, 2 yields index
      // 2 only.
      if (transform[i] > 0.0 && transform[i] >= transform[i - 1] && transform[i] > transform[i + 1]) seeds.push_back(i);
    }
    std::stable_sort(seeds.begin(), seeds.end(),
                     [&](std::size_t a, std::size_t b) { return transform[a] > transform[b]; });

    SignalToNoiseEstimatorMedian<Spectrum> noise;
    noise.setLogType(ProgressLogger::NONE);
    const bool use_noise = signal_to_noise_ > 0.0;
    if (use_noise)
    {
      noise.setParameters(param_.copy("SignalToNoiseEstimationParameter:", true));
      noise.estimateSpectrum(input);
    }

    auto y = [&](std::size_t k) { return static_cast<double>(input[k].getIntensity()); };
    std::vector<char> taken(n, 0);
    std::vector<PickedPeak> picked;
    for (std::size_t seed : seeds)
    {
      std::size_t apex = seed;
      // Each step must strictly rise, so the climb ends on a plateau instead of moving back and
      // forth.
      while (true)
      {
        if (apex + 1 < n && y(apex + 1) > y(apex)) ++apex;
        else if (apex > 0 && y(apex - 1) > y(apex)) --apex;
        else break;
      }
      // Different seeds can climb to the same apex, and the apex needs a neighbour on each side
      // for the refinement.
      if (taken[apex] || apex == 0 || apex + 1 == n || !(y(apex) > 0.0)) continue;

      // The flanks run outward while the intensity does not rise, and include at most one zero
      // point: in 0, 0, 3, 9, 4, 0, 0 the peak spans indices 1 to 5. Points of an accepted peak
      // stop them too.
      std::size_t left = apex, right = apex;
      while (left > 0 && !taken[left - 1] && y(left - 1) <= y(left) && y(left) != 0.0) --left;
      while (right + 1 < n && !taken[right + 1] && y(right + 1) <= y(right) && y(right) != 0.0) ++right;
      if (left == apex || right == apex) continue;

      // With the estimation disabled both the ratio and its threshold are 0.0, so the test below
      // lets the peak pass.
      const double sn = use_noise ? noise.ratioAt(input.begin() + static_cast<std::ptrdiff_t>(apex)) : 0.0;
      const double half = 0.5 * y(apex);
      const double left_half = crossing(input, apex, left, -1, half), right_half = crossing(input, apex, right, +1, half);
      const double fwhm = right_half - left_half;
      // A peak rejected here or by the width test leaves its points free for later seeds.
      if (y(apex) < peak_bound_ || sn < signal_to_noise_) continue;
      if (fwhm_upper_bound_factor_ > 0.0 && fwhm > peak_width_ * fwhm_upper_bound_factor_) continue;

      const auto [position, height] = refineApex(input, left, apex, right);
      double area = 0.0;
      for (std::size_t k = left; k < right; ++k)
        area += 0.5 * (y(k) + y(k + 1)) * (input[k + 1].getPos() - input[k].getPos());

      PickedPeak peak;
      peak.position = position;
      peak.height = height;
      // The two widths are measured from the refined position and add up to the FWHM. y(apex) is
      // the raw maximum, while the output peak carries the refined height.
      const double values[ARRAY_COUNT] = {area, fwhm, position - left_half, right_half - position, sn,
                                          transform[seed], y(apex), input[left].getPos(), input[right].getPos()};
      for (int a = 0; a < ARRAY_COUNT; ++a) peak.values[a] = static_cast<float>(values[a]);
      picked.push_back(peak);
      // Both bounds are included, so a valley point between two peaks goes to the one with the
      // stronger seed.
      std::fill(taken.begin() + static_cast<std::ptrdiff_t>(left), taken.begin() + static_cast<std::ptrdiff_t>(right) + 1, 1);
    }

    // Peaks were accepted in order of seed strength, so they are put back in position order here.
    std::sort(picked.begin(), picked.end(), [](const PickedPeak& a, const PickedPeak& b) { return a.position < b.position; });
    for (const PickedPeak& peak : picked)
    {
      output.push_back(Peak1D(peak.position, static_cast<float>(peak.height)));
      for (int a = 0; a < ARRAY_COUNT; ++a) arrays[a].push_back(peak.values[a]);
    }
    output.setFloatDataArrays(arrays);
  }
}
