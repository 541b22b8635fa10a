/*
 * Evaluates a curve stored as equally spaced samples: the constructor fixes the grid, and
 * getIntensity() interpolates linearly between neighbouring samples and gives zero outside the
 * grid.
 */
#include <Tarvex/ANALYSIS/FEATUREFINDER/InterpolationModel.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cmath>

namespace Tarvex
{
  InterpolationModel::InterpolationModel(const String& name, double first_position, double step,
                                         std::vector<double> samples, double centre, const Param& shape)
      : name_(name), first_position_(first_position), step_(step), samples_(std::move(samples)), centre_(centre),
        shape_(shape)
  {
    // The negated comparison also rejects a NaN step, which would otherwise spoil the division in
    // getIntensity().
    if (samples_.empty() || !(step_ > 0.0) || !std::isfinite(step_) || !std::isfinite(first_position_))
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "InterpolationModel: a model needs samples, a positive step and a finite start",
                                    String(step_));
    }
  }

  double InterpolationModel::upperBound() const
  {
    return samples_.empty() ? first_position_ : first_position_ + step_ * static_cast<double>(samples_.size() - 1);
  }

  double InterpolationModel::getIntensity(double position) const
  {
    // Negated tests send a NaN position to 0.0 before it reaches the integer cast.
    if (samples_.empty() || !(position >= first_position_) || !(position <= upperBound())) return 0.0;
    const double offset = (position - first_position_) / step_;
    const auto index = static_cast<std::size_t>(offset);
    if (index + 1 >= samples_.size()) return samples_.back();
    const double fraction = offset - static_cast<double>(index);
    // With start 10, step 0.5 and samples 0, 4, 8, position 10.75 gives offset 1.5 and 4 + 0.5 * 4
    // = 6.
    return samples_[index] + fraction * (samples_[index + 1] - samples_[index]);
  }
}
