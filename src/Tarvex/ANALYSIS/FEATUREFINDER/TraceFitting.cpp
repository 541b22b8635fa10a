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

    struct FitSetup
    {
      Param parameters;
      String product;
      double box_sd = 0.0;
    };

    FitSetup fitSetup(const TraceFittingTool& tool, bool bigauss, const AsymmetricTraceStatistics& statistics)
    {
      FitSetup setup;
      if (bigauss)
      {
        setup.parameters = tool.fittingParameters().copy("algorithm:fitter:bigauss:", true);
        setup.parameters.setValue("statistics:mean", statistics.mean);
        setup.parameters.setValue("statistics:variance", statistics.variance);
        setup.parameters.setValue("statistics:variance1", statistics.variance1);
        setup.parameters.setValue("statistics:variance2", statistics.variance2);
        setup.product = "BiGaussFitter1D";
        // The box of the bi-Gaussian is as wide on the right as on the left.
        setup.box_sd = std::sqrt(statistics.variance1);
      }
      else
      {
        setup.parameters = tool.fittingParameters().copy("algorithm:fitter:emg:", true);
        setup.parameters.setValue("statistics:mean", statistics.mean);
        setup.parameters.setValue("statistics:variance", statistics.variance);
        setup.product = "EmgFitter1D";
        setup.box_sd = std::sqrt(statistics.variance);
      }
      return setup;
    }

    // Zero-valued data around the trace within the box, so that a model wider than the data
    // scores lower. Nothing is added when the RTs do not spread.
    void extendOverBox(const InterpolationModel& model, double first_rt, double last_rt, double spacing, double low,
                       double high, std::vector<double>& model_values, std::vector<double>& data_values)
    {
      if (!(spacing > 0.0) || !std::isfinite(spacing)) return;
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
      const std::size_t n = trace.getSize();
      if (n == 0) continue;
      std::vector<double> rts(n);
      Fitter1D::RawDataArrayType peaks(n);
      for (std::size_t j = 0; j < n; ++j)
      {
        rts[j] = trace[j].getRT();
        peaks[j] = Peak1D(trace[j].getRT(), trace[j].getIntensity());
      }
      AsymmetricTraceStatistics statistics;
      statistics.update(trace.getPoints(), rts);

      const FitSetup setup = fitSetup(tool, bigauss, statistics);
      std::unique_ptr<InterpolationModel> model;
      double tolerance = 0.0;
      {
        std::unique_ptr<Fitter1D> fitter(Factory<Fitter1D>::create(setup.product));
        fitter->setParameters(setup.parameters);
        tolerance = fitter->getParameters().getValue("tolerance_stdev_bounding_box");
        fitter->fitModel(peaks, model);
      }

      std::vector<double> model_values;
      std::vector<double> data_values;
      for (std::size_t j = 0; j < n; ++j)
      {
        model_values.push_back(model->getIntensity(rts[j]));
        data_values.push_back(trace[j].getIntensity());
      }
      const double spacing = (rts.back() - rts.front()) / static_cast<double>(n);
      extendOverBox(*model, rts.front(), rts.back(), spacing, statistics.mean - setup.box_sd * tolerance,
                    statistics.mean + setup.box_sd * tolerance, model_values, data_values);

      double quality =
          Math::pearsonCorrelation(data_values.begin(), data_values.end(), model_values.begin(), model_values.end());
      if (std::isnan(quality)) quality = -1.0;
      if (cutoff > quality) continue;

      const double centre = model->centrePosition();
      const double height = model->getIntensity(centre);
      std::vector<Peak2D> cut_points;
      std::vector<double> cut_smoothed;
      for (std::size_t j = 0; j < n; ++j)
      {
        if (!(model_values[j] >= min_fraction * height)) continue;
        cut_points.push_back(trace[j]);
        if (trace.hasSmoothedIntensities()) cut_smoothed.push_back(trace.getSmoothedIntensities()[j]);
      }
      if (cut_points.empty()) continue;
      MassTrace cut(std::move(cut_points));
      cut.setLabel(trace.getLabel());
      cut.setSmoothedIntensities(cut_smoothed);
      cut.updateWeightedMeanRT();
      cut.updateWeightedMeanMZ();

      TraceFitResult result;
      result.fit_quality = quality;
      result.sdev_rt = std::sqrt(statistics.variance);
      result.height_rt = height;
      const double threshold = 0.1 * height;
      result.tailing_factor_rt_fit = distanceToThreshold(*model, centre, threshold, tool.scanSpacing(), 1.0) /
                                     distanceToThreshold(*model, centre, threshold, tool.scanSpacing(), -1.0);
      result.tailing_factor_rt_data = dataTailing(cut, quality, out);
      kept.push_back(std::move(cut));
      results.push_back(result);
    }
    traces = std::move(kept);
  }
}
