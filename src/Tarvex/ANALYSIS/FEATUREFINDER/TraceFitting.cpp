#include <Tarvex/ANALYSIS/FEATUREFINDER/TraceFitting.h>

#include <Tarvex/ANALYSIS/FEATUREFINDER/Fitter1D.h>
#include <Tarvex/CONCEPT/Factory.h>
#include <Tarvex/MATH/STATISTICS/AsymmetricTraceStatistics.h>
#include <Tarvex/MATH/STATISTICS/StatisticFunctions.h>

#include <cmath>
#include <limits>
#include <memory>

namespace Tarvex
{
  namespace
  {
    // Bounds of the walks: extension points per side and steps of the 10 % search.
    constexpr std::size_t kMaxExtensionSteps = 100000;
    constexpr std::size_t kMaxTailingSteps = 1000000;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    struct FittedModel
    {
      std::unique_ptr<InterpolationModel> model;
      double box_low = 0.0;
      double box_high = 0.0;
    };

    // The model of the fitting type, fitted with the tool's parameters of its section and the
    // statistics as the start; the box that the scoring extends over.
    FittedModel fitModel(const TraceFittingTool& tool, bool bigauss, const MassTrace& trace,
                         const AsymmetricTraceStatistics& statistics)
    {
      Param parameters =
          tool.fittingParameters().copy(bigauss ? "algorithm:fitter:bigauss:" : "algorithm:fitter:emg:", true);
      // Statistics of a degenerate trace (no weight) are not numbers; parameters refuse those,
      // and the fitter then starts from the data's own moments.
      auto setStatistic = [&parameters](const char* key, double value) {
        if (std::isfinite(value)) parameters.setValue(key, value);
      };
      setStatistic("statistics:mean", statistics.mean);
      setStatistic("statistics:variance", statistics.variance);
      if (bigauss)
      {
        setStatistic("statistics:variance1", statistics.variance1);
        setStatistic("statistics:variance2", statistics.variance2);
      }
      std::unique_ptr<Fitter1D> fitter(Factory<Fitter1D>::create(bigauss ? "BiGaussFitter1D" : "EmgFitter1D"));
      fitter->setParameters(parameters);
      const double tolerance = fitter->getParameters().getValue("tolerance_stdev_bounding_box");
      // The box of the bi-Gaussian is as wide on the right as on the left.
      const double box_sd = std::sqrt(bigauss ? statistics.variance1 : statistics.variance);

      Fitter1D::RawDataArrayType peaks;
      peaks.reserve(trace.getSize());
      for (const Peak2D& point : trace) peaks.emplace_back(point.getRT(), point.getIntensity());
      FittedModel fitted;
      fitter->fitModel(peaks, fitted.model);
      fitted.box_low = statistics.mean - box_sd * tolerance;
      fitted.box_high = statistics.mean + box_sd * tolerance;
      return fitted;
    }

    // Pearson correlation of model and data at the points and, where the RTs spread, at zero-valued
    // data in steps of the trace spacing over the box around them, so that a model wider than the
    // data scores lower. A correlation that is not a finite number counts as -1, a failed fit:
    // NaN from constant values, an infinity where the model's values underflow the denominator.
    double fitQuality(const InterpolationModel& model, const MassTrace& trace, double low, double high)
    {
      std::vector<double> model_values;
      std::vector<double> data_values;
      for (const Peak2D& point : trace)
      {
        model_values.push_back(model.getIntensity(point.getRT()));
        data_values.push_back(point.getIntensity());
      }
      const double first_rt = trace[0].getRT();
      const double last_rt = trace[trace.getSize() - 1].getRT();
      const double spacing = (last_rt - first_rt) / static_cast<double>(trace.getSize());
      if (spacing > 0.0 && std::isfinite(spacing))
      {
        double t = first_rt - spacing;
        for (std::size_t step = 0; step < kMaxExtensionSteps && t >= low; ++step, t -= spacing)
        {
          model_values.push_back(model.getIntensity(t));
          data_values.push_back(0.0);
        }
        t = last_rt + spacing;
        for (std::size_t step = 0; step < kMaxExtensionSteps && t <= high; ++step, t += spacing)
        {
          model_values.push_back(model.getIntensity(t));
          data_values.push_back(0.0);
        }
      }
      const double quality =
          Math::pearsonCorrelation(data_values.begin(), data_values.end(), model_values.begin(), model_values.end());
      return std::isfinite(quality) ? quality : -1.0;
    }

    // The points (and smoothed intensities) where the model reaches `level`, with new centroids;
    // an empty trace when none does.
    MassTrace cutTrace(const MassTrace& trace, const InterpolationModel& model, double level)
    {
      std::vector<Peak2D> points;
      std::vector<double> smoothed;
      for (std::size_t j = 0; j < trace.getSize(); ++j)
      {
        if (!(model.getIntensity(trace[j].getRT()) >= level)) continue;
        points.push_back(trace[j]);
        if (trace.hasSmoothedIntensities()) smoothed.push_back(trace.getSmoothedIntensities()[j]);
      }
      MassTrace cut(std::move(points));
      cut.setLabel(trace.getLabel());
      if (cut.empty()) return cut;
      cut.setSmoothedIntensities(smoothed);
      cut.updateWeightedMeanRT();
      cut.updateWeightedMeanMZ();
      return cut;
    }

    // Distance from the centre to where the model falls to `threshold`, in steps of `step`
    // towards `direction`; 0 when the centre is not above it, NaN when no bounded walk gets there.
    double distanceToThreshold(const InterpolationModel& model, double centre, double threshold, double step,
                               double direction)
    {
      if (!(model.getIntensity(centre) > threshold)) return 0.0;
      if (!(step > 0.0) || !std::isfinite(step)) return kNaN;
      double distance = 0.0;
      for (std::size_t i = 0; i < kMaxTailingSteps; ++i)
      {
        distance += step;
        if (!(model.getIntensity(centre + direction * distance) > threshold)) return distance;
      }
      return kNaN;
    }

    // Tailing from the data of the cut trace; also writes its report line(s).
    double dataTailing(const MassTrace& trace, double quality, std::ostream& out)
    {
      const bool smoothed = trace.hasSmoothedIntensities();
      const std::size_t apex = trace.findMaxByIntPeak(smoothed);
      const auto value = [&](std::size_t i) {
        return smoothed ? trace.getSmoothedIntensities()[i] : static_cast<double>(trace[i].getIntensity());
      };
      const double threshold = 0.1 * value(apex);
      std::size_t right = apex;
      while (right + 1 < trace.getSize() && value(right) > threshold) ++right;
      std::size_t left = apex;
      while (left != 0 && value(left) > threshold) --left;
      const double reference = smoothed ? trace.getCentroidRT() : trace[apex].getRT();

      out << "center_idx_rt: " << trace[apex].getRT() << " centroid rt: " << trace.getCentroidRT() << "\n";
      if (smoothed)
      {
        out << "offset_l " << reference - trace[left].getRT() << "  offset_r " << trace[right].getRT() - reference
            << " fit-quality: " << quality << "\n";
      }
      return (trace[right].getRT() - reference) / (reference - trace[left].getRT());
    }
  }

  void fitTraces(const TraceFittingTool& tool, std::vector<MassTrace>& traces, std::vector<TraceFitResult>& results,
                 std::ostream& out)
  {
    const String type = tool.fittingStringOption("fitting_type");
    if (type == "None") return;
    const bool bigauss = type == "BiGauss";
    const double min_fraction = tool.fittingDoubleOption("fitting_min_frac");
    const double cutoff = tool.fittingDoubleOption("fitting_cutoff");

    results.clear();
    results.reserve(traces.size());
    std::vector<MassTrace> kept;
    kept.reserve(traces.size());
    for (const MassTrace& trace : traces)
    {
      if (trace.empty()) continue;
      std::vector<double> rts;
      rts.reserve(trace.getSize());
      for (const Peak2D& point : trace) rts.push_back(point.getRT());
      AsymmetricTraceStatistics statistics;
      statistics.update(trace.getPoints(), rts);

      const FittedModel fitted = fitModel(tool, bigauss, trace, statistics);
      const InterpolationModel& model = *fitted.model;
      const double quality = fitQuality(model, trace, fitted.box_low, fitted.box_high);
      if (cutoff > quality) continue;
      const double centre = model.centrePosition();
      const double height = model.getIntensity(centre);
      MassTrace cut = cutTrace(trace, model, min_fraction * height);
      if (cut.empty()) continue;

      TraceFitResult result;
      result.fit_quality = quality;
      result.sdev_rt = std::sqrt(statistics.variance);
      result.height_rt = height;
      result.tailing_factor_rt_fit =
          distanceToThreshold(model, centre, 0.1 * height, tool.scanSpacing(), 1.0) /
          distanceToThreshold(model, centre, 0.1 * height, tool.scanSpacing(), -1.0);
      result.tailing_factor_rt_data = dataTailing(cut, quality, out);
      kept.push_back(std::move(cut));
      results.push_back(result);
    }
    traces = std::move(kept);
  }
}
