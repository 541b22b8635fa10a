#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <iostream>
#include <vector>

namespace Tarvex
{
  /// The fitted shape values of one kept trace.
  struct TraceFitResult
  {
    double fit_quality = 0.0;             ///< Pearson correlation of model and data
    double sdev_rt = 0.0;                 ///< weighted standard deviation of the uncut trace's RTs
    double height_rt = 0.0;               ///< model value at the model centre
    double tailing_factor_rt_fit = 0.0;   ///< right over left distance from the centre to 10 % of the model
    double tailing_factor_rt_data = 0.0;  ///< the same from the data around the highest point
  };

  /// What fitTraces reads from the tool that runs it.
  class TraceFittingTool
  {
  public:
    virtual ~TraceFittingTool() = default;

    /// The tool's text option `name` ("fitting_type": "EMG", "BiGauss" or "None").
    virtual String fittingStringOption(const String& name) const = 0;
    /// The tool's number option `name` ("fitting_min_frac", "fitting_cutoff").
    virtual double fittingDoubleOption(const String& name) const = 0;
    /// All the tool's parameters; the fitters' sections are "algorithm:fitter:emg:" and
    /// "algorithm:fitter:bigauss:".
    virtual const Param& fittingParameters() const = 0;
    /// RT distance between spectra of the map: (last RT - first RT) / number of spectra.
    virtual double scanSpacing() const = 0;
  };

  /// Fits every trace with the model of "fitting_type" (EMG or bi-Gaussian), drops those whose
  /// fit quality is below "fitting_cutoff" (a quality that is not a finite number counts as -1),
  /// cuts the others to the points where the model reaches "fitting_min_frac" of its centre
  /// value and replaces `traces` by the cut traces. `results` is emptied and gets one result per
  /// kept trace, in the same order. For each kept trace two lines go to `out` ("center_idx_rt:
  /// ..." and, for traces with smoothed intensities, "offset_l ...").
  ///
  /// With "fitting_type" "None" nothing happens: traces and results stay as they are, so that
  /// `results` (empty from the caller) holds no fit values for the traces.
  ///
  /// Every walk is bounded. A trace whose RTs do not spread (one point, or all points at one RT)
  /// is scored without the zero-valued extension around it; a scan spacing that is not a
  /// positive number, or a model that does not fall to 10 % within a bounded number of steps,
  /// gives the tailing factor of the fit NaN. Empty traces and traces of which no point reaches
  /// the cut are dropped together with their results. Exceptions of the fitters pass on.
  void fitTraces(const TraceFittingTool& tool, std::vector<MassTrace>& traces, std::vector<TraceFitResult>& results,
                 std::ostream& out = std::cout);
}
