#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/InterpolationModel.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/Peak1D.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Base of the peak-shape fitters, made by name through Factory<Fitter1D>.
  ///
  /// A fitter takes the statistics of the data ("statistics:mean", "statistics:variance", set by
  /// the caller) as its starting point, fits its shape to the points by least squares and hands
  /// out the result as an InterpolationModel over its bounding box: the mean plus and minus
  /// "tolerance_stdev_bounding_box" standard deviations, widened to cover every point.
  /// Points with a non-finite position or intensity are left out; a fit without any usable
  /// point throws Exception::IllegalArgument. A fit always ends after at most "max_iteration"
  /// evaluations of the shape.
  class Fitter1D : public DefaultParamHandler
  {
  public:
    using RawDataArrayType = std::vector<Peak1D>;

    explicit Fitter1D(const String& name);
    ~Fitter1D() override;

    /// Fits the model to `set` (positions and intensities) and hands out a new model through
    /// `model`. Returns the coefficient of determination of the fit at the points.
    virtual double fitModel(const RawDataArrayType& set, std::unique_ptr<InterpolationModel>& model) = 0;

    /// Registers the fitters of this library with Factory<Fitter1D>: "EmgFitter1D",
    /// "BiGaussFitter1D".
    static void registerChildren();

  protected:
    /// The finite points of a data set.
    struct Points
    {
      std::vector<double> positions;
      std::vector<double> intensities;
    };

    /// The fit runs on positions (x - offset) / width and intensities y / height, so that its
    /// tolerances and parameter limits do not depend on the units of the data.
    struct Scaling
    {
      double offset = 0.0;
      double width = 1.0;
      double height = 1.0;
    };

    void updateMembers_() override;

    /// The finite points of `set`; throws Exception::IllegalArgument when there are none.
    Points usablePoints_(const RawDataArrayType& set) const;
    /// The model box: [centre - tolerance * left_sd, centre + tolerance * right_sd] joined with
    /// the range of the points (non-finite bounds count as absent); never narrower than one
    /// interpolation step.
    std::pair<double, double> boundingBox_(double centre, double left_sd, double right_sd, const Points& points) const;
    /// Samples the unimodal `shape` over `box` with the interpolation step (coarser when the box
    /// would need more than a bounded number of samples); the model's centre is the apex of
    /// `shape`.
    InterpolationModel sampleModel_(const String& name, std::pair<double, double> box,
                                    const std::function<double(double)>& shape,
                                    const Param& shape_parameters) const;
    /// 1 - residual sum of squares / total sum of squares of `shape` at the points.
    static double coefficientOfDetermination_(const Points& points, const std::function<double(double)>& shape);
    /// The apex of a unimodal `shape` near its best grid point (golden-section search).
    static double refineApex_(double grid_apex, double step, std::pair<double, double> box,
                              const std::function<double(double)>& shape);
    /// Scaling around `centre` with the width `spread` (falling back to the points' range, then
    /// 1) and the largest absolute intensity (1 when all are 0).
    static Scaling scaling_(const Points& points, double centre, double spread);
    static Points scaled_(const Points& points, const Scaling& scaling);
    /// Intensity-weighted third central moment over the cubed standard deviation (negative
    /// intensities weigh 0); 0 when undefined.
    static double weightedSkewness_(const Points& points, double mean, double variance);
    /// Trapezoidal area under the points in position order (negative intensities count as 0).
    static double trapezoidArea_(const Points& points);
    /// "statistics:mean" and "statistics:variance" when they describe the points (a finite mean
    /// within their range, a positive finite variance), else the points' weighted moments.
    std::pair<double, double> startingMoments_(const Points& points) const;
    /// Weighted mean and variance of the points (negative intensities weigh 0); {NaN, NaN} when
    /// nothing weighs.
    static std::pair<double, double> weightedMoments_(const Points& points);

    double tolerance_stdev_box_ = 3.0;
    double interpolation_step_ = 0.1;
    int max_iteration_ = 500;
    double statistics_mean_ = 1.0;
    double statistics_variance_ = 1.0;
  };
}
