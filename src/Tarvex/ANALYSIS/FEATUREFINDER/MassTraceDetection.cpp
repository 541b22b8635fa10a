#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTraceDetection.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace Tarvex
{
  namespace
  {
    constexpr double kLowestWalkRate = 0.01;
    // Points of a trace's growing end from which its expected position is taken.
    constexpr std::size_t kRecentPoints = 6;

    /// The walk of a growing trace to one side: where it is and how it fared.
    struct Walk
    {
      int direction;
      std::size_t spectrum;
      std::size_t misses = 0;
      std::size_t visited = 0;
      std::size_t matched = 0;
      bool done = false;
    };

    struct PeakRef
    {
      std::size_t spectrum;
      std::size_t peak;
      float intensity;
    };

    /// A straight line of position over RT through (rt, position).
    struct TrendLine
    {
      double rt = 0.0;
      double position = 0.0;
      double slope = 0.0;

      double at(double t) const { return position + slope * (t - rt); }
    };

    /// The intensity-weighted least-squares line through `points` (not empty): through their
    /// weighted mean RT and position, flat while they share one RT. Without any positive
    /// intensity the points weigh alike.
    TrendLine weightedTrend(const std::vector<Peak2D>& points)
    {
      const bool weighted = std::any_of(points.begin(), points.end(),
                                        [](const Peak2D& point) { return point.getIntensity() > 0.0f; });
      const auto weight = [weighted](const Peak2D& point) {
        return weighted ? std::max(0.0, static_cast<double>(point.getIntensity())) : 1.0;
      };
      TrendLine line;
      double total = 0.0;
      for (const Peak2D& point : points)
      {
        total += weight(point);
        line.rt += weight(point) * point.getRT();
        line.position += weight(point) * point.getMZ();
      }
      line.rt /= total;
      line.position /= total;
      double spread = 0.0;
      double covariance = 0.0;
      for (const Peak2D& point : points)
      {
        spread += weight(point) * (point.getRT() - line.rt) * (point.getRT() - line.rt);
        covariance += weight(point) * (point.getRT() - line.rt) * (point.getMZ() - line.position);
      }
      const double slope = covariance / spread;
      if (spread > 0.0 && std::isfinite(slope)) line.slope = slope;
      return line;
    }
  }

  /// The trace growing from one seed: its points in RT order and the spectra they span.
  struct MassTraceDetection::Growth
  {
    std::deque<Peak2D> points;
    std::size_t first_spectrum = 0;
    std::size_t last_spectrum = 0;

    void add(const PeakRef& ref, double rt, double mz, bool front)
    {
      const Peak2D point(rt, mz, ref.intensity);
      if (front)
      {
        points.push_front(point);
        first_spectrum = ref.spectrum;
      }
      else
      {
        points.push_back(point);
        last_spectrum = ref.spectrum;
      }
    }

    /// The trend of the trace's `kRecentPoints` points at the end where it grows: the front
    /// (lower RTs) or the back.
    TrendLine recentTrend(bool front) const
    {
      const std::size_t count = std::min(points.size(), kRecentPoints);
      const std::vector<Peak2D> recent = front ? std::vector<Peak2D>(points.begin(), points.begin() + count)
                                               : std::vector<Peak2D>(points.end() - count, points.end());
      return weightedTrend(recent);
    }
  };

  MassTraceDetection::MassTraceDetection() : DefaultParamHandler("MassTraceDetection")
  {
    defaults_.setValue("mass_error_ppm", 20.0, "Largest distance (in ppm of the position) of a peak from the trace it joins.");
    defaults_.setMinFloat("mass_error_ppm", 0.0);
    defaults_.setValue("noise_threshold_int", 10.0, "Intensity threshold below which peaks are regarded as noise.");
    defaults_.setValue("chrom_peak_snr", 3.0, "Minimum signal-to-noise a mass trace should have.");
    defaults_.setValue("trace_termination_criterion", "outlier",
                       "How a trace ends: after a number of spectra in a row without a matching peak ('outlier') or "
                       "when the share of spectra with a matching peak falls below min_sample_rate ('sample_rate').");
    defaults_.setValidStrings("trace_termination_criterion", {"outlier", "sample_rate"});
    defaults_.setValue("trace_termination_outliers", 5,
                       "Number of spectra in a row without a matching peak that a trace may span (criterion 'outlier').");
    // A negative count would wrap to a huge value in run()'s cast to std::size_t.
    defaults_.setMinInt("trace_termination_outliers", 0);
    defaults_.setValue("min_sample_rate", 0.5, "Smallest share of the spanned spectra in which a trace has a peak.");
    defaults_.setMinFloat("min_sample_rate", 0.0);
    defaults_.setMaxFloat("min_sample_rate", 1.0);
    defaults_.setValue("min_trace_length", 5.0, "Shortest trace (RT length in seconds).");
    defaults_.setValue("max_trace_length", -1.0, "Longest trace (RT length in seconds); negative for no limit.");
    defaultsToParam_();
  }

  void MassTraceDetection::updateMembers_()
  {
    // run() reads these copies and not param_, so a changed parameter takes effect once this has
    // run.
    mass_error_ppm_ = param_.getValue("mass_error_ppm");
    noise_threshold_int_ = param_.getValue("noise_threshold_int");
    chrom_peak_snr_ = param_.getValue("chrom_peak_snr");
    stop_by_outliers_ = param_.getValue("trace_termination_criterion").toString() == "outlier";
    trace_termination_outliers_ = param_.getValue("trace_termination_outliers");
    min_sample_rate_ = param_.getValue("min_sample_rate");
    min_trace_length_ = param_.getValue("min_trace_length");
    max_trace_length_ = param_.getValue("max_trace_length");
  }

  void MassTraceDetection::run(const PeakMap& map, std::vector<MassTrace>& traces) const
  {
    traces.clear();
    const auto& spectra = map.getSpectra();
    std::vector<PeakRef> seeds;
    std::vector<std::vector<char>> taken(spectra.size());
    for (std::size_t s = 0; s < spectra.size(); ++s)
    {
      if (s > 0 && spectra[s].getRT() < spectra[s - 1].getRT())
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "MassTraceDetection: the spectra are not in RT order");
      }
      if (!spectra[s].peaksSortedByMZ())
      {
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "MassTraceDetection: the peaks of the spectrum at RT " +
                                             String(spectra[s].getRT()) + " are not sorted by position");
      }
      taken[s].assign(spectra[s].size(), 0);
      if (!std::isfinite(spectra[s].getRT())) continue;
      for (std::size_t p = 0; p < spectra[s].size(); ++p)
      {
        const Peak1D& peak = spectra[s][p];
        if (!std::isfinite(peak.getPos()) || !std::isfinite(peak.getIntensity())) continue;
        if (peak.getIntensity() >= noise_threshold_int_) seeds.push_back({s, p, peak.getIntensity()});
      }
    }
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const PeakRef& a, const PeakRef& b) { return a.intensity > b.intensity; });

    // The free, usable peak of spectrum `s` nearest to `position` within the tolerance.
    const auto match = [&](std::size_t s, double position, PeakRef& found) {
      const auto& spectrum = spectra[s];
      if (spectrum.empty()) return false;
      const double tolerance = std::fabs(position) * mass_error_ppm_ * 1e-6;
      const std::size_t index = spectrum.nearestPeakIndex(position);
      std::size_t best = spectrum.size();
      for (std::size_t candidate : {index == 0 ? index : index - 1, index, index + 1})
      {
        if (candidate >= spectrum.size() || taken[s][candidate]) continue;
        const Peak1D& peak = spectrum[candidate];
        if (!std::isfinite(peak.getIntensity()) || !(peak.getIntensity() >= noise_threshold_int_)) continue;
        const double distance = std::fabs(peak.getPos() - position);
        if (!(distance <= tolerance)) continue;
        if (best == spectrum.size() || distance < std::fabs(spectrum[best].getPos() - position)) best = candidate;
      }
      if (best == spectrum.size()) return false;
      found = {s, best, spectrum[best].getIntensity()};
      return true;
    };

    // Moves the walk to its next spectrum with a finite RT; false, and the walk done, at the end
    // of the map.
    const auto advance = [&](Walk& walk) {
      while (walk.direction > 0 ? walk.spectrum + 1 < spectra.size() : walk.spectrum > 0)
      {
        walk.spectrum = walk.direction > 0 ? walk.spectrum + 1 : walk.spectrum - 1;
        if (std::isfinite(spectra[walk.spectrum].getRT())) return true;
      }
      walk.done = true;
      return false;
    };

    // One spectrum further towards higher (direction 1) or lower RTs: its peak that matches the
    // trace's recent position joins; the walk ends at the end of the map, at the length limit or
    // by the termination criterion.
    const auto step = [&](Growth& growth, Walk& walk) {
      if (walk.done || !advance(walk)) return;
      const bool up = walk.direction > 0;
      const std::size_t s = walk.spectrum;
      const double rt = spectra[s].getRT();
      const double span = up ? rt - growth.points.front().getRT() : growth.points.back().getRT() - rt;
      walk.done = max_trace_length_ >= 0.0 && span > max_trace_length_;
      if (walk.done) return;
      ++walk.visited;
      PeakRef found{};
      // On the recent trend first; where jittery positions make the trend miss, at their mean.
      const TrendLine trend = growth.recentTrend(!up);
      if (match(s, trend.at(rt), found) || (trend.slope != 0.0 && match(s, trend.position, found)))
      {
        growth.add(found, rt, spectra[s][found.peak].getPos(), !up);
        taken[s][found.peak] = 1;
        ++walk.matched;
        walk.misses = 0;
        return;
      }
      ++walk.misses;
      walk.done = stop_by_outliers_ ? walk.misses > static_cast<std::size_t>(trace_termination_outliers_)
                                    : static_cast<double>(walk.matched + 1) / static_cast<double>(walk.visited + 1) <
                                          std::max(min_sample_rate_, kLowestWalkRate);
    };

    for (const PeakRef& seed : seeds)
    {
      if (taken[seed.spectrum][seed.peak]) continue;
      Growth growth;
      growth.first_spectrum = growth.last_spectrum = seed.spectrum;
      growth.add(seed, spectra[seed.spectrum].getRT(), spectra[seed.spectrum][seed.peak].getPos(), false);
      taken[seed.spectrum][seed.peak] = 1;
      // Both sides grow in turn, so that a side meeting a gap right after the seed already knows
      // the trend the other side shows.
      Walk later{1, seed.spectrum};
      Walk earlier{-1, seed.spectrum};
      while (!later.done || !earlier.done)
      {
        step(growth, later);
        step(growth, earlier);
      }

      const double length = growth.points.back().getRT() - growth.points.front().getRT();
      const double spanned = static_cast<double>(growth.last_spectrum - growth.first_spectrum + 1);
      double apex = 0.0;
      for (const Peak2D& point : growth.points) apex = std::max(apex, static_cast<double>(point.getIntensity()));
      const bool long_enough = length >= min_trace_length_ && (max_trace_length_ < 0.0 || length <= max_trace_length_);
      const bool dense_enough = static_cast<double>(growth.points.size()) / spanned >= min_sample_rate_;
      const bool strong_enough = !(noise_threshold_int_ > 0.0) || apex >= chrom_peak_snr_ * noise_threshold_int_;
      if (!long_enough || !dense_enough || !strong_enough) continue;
      MassTrace trace(std::vector<Peak2D>(growth.points.begin(), growth.points.end()));
      trace.setLabel("T" + String(traces.size() + 1));
      traces.push_back(std::move(trace));
    }
  }
}
