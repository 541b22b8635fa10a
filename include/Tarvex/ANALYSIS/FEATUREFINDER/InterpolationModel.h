#pragma once

#include <Tarvex/DATASTRUCTURES/Param.h>

#include <vector>

namespace Tarvex
{
  /// A fitted peak-shape model, sampled on an even grid over its box and read back by linear
  /// interpolation. Outside the box the model is 0.
  ///
  /// Besides the samples the model keeps the position of its centre (the apex of the fitted
  /// shape) and the fitted shape values (for example "area", "centre", "sigma", "tau" of an
  /// exponentially modified Gaussian) under its name ("EmgModel", "BiGaussModel").
  class InterpolationModel
  {
  public:
    /// An empty model: 0 everywhere, centre 0.
    InterpolationModel() = default;
    /// `samples[i]` is the model's value at `first_position + i * step`. Throws
    /// Exception::InvalidValue for no samples, a step that is not a positive finite number, or a
    /// non-finite first position.
    InterpolationModel(const String& name, double first_position, double step, std::vector<double> samples,
                       double centre, const Param& shape);

    /// The model's value at `position`; 0 outside [lowerBound(), upperBound()].
    double getIntensity(double position) const;
    /// The position of the model's centre.
    double centrePosition() const { return centre_; }

    double lowerBound() const { return first_position_; }
    double upperBound() const;
    double getInterpolationStep() const { return step_; }
    const std::vector<double>& getSamples() const { return samples_; }
    const String& getName() const { return name_; }
    /// The fitted shape values.
    const Param& getShapeParameters() const { return shape_; }

  private:
    String name_;
    double first_position_ = 0.0;
    double step_ = 1.0;
    std::vector<double> samples_;
    double centre_ = 0.0;
    Param shape_;
  };
}
