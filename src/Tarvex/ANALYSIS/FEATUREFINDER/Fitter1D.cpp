/*
 * Holds what the one-dimensional peak fitters share: parameters, data cleaning, starting
 * statistics, scaling, model sampling and the quality measure. A derived fitter first filters its
 * points, which guarantees the later helpers at least one finite point. It then estimates moments,
 * scales the points for the least-squares fit, and hands the fitted curve back as a function to be
 * sampled and rated. Moments that cannot be computed travel as NaN, which scaling replaces with
 * usable values.
 */
#include <Tarvex/ANALYSIS/FEATUREFINDER/Fitter1D.h>

#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/Factory.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarvex
{
  namespace
  {
    // Keeps the model of an absurdly wide box (or a tiny step) within bounded memory.
    constexpr std::size_t kMaxModelSamples = 100001;
  }

  Fitter1D::Fitter1D(const String& name) : DefaultParamHandler(name)
  {
    defaults_.setValue("tolerance_stdev_bounding_box", 3.0,
                       "Bounding box of the model: the mean plus and minus this many standard deviations.");
    defaults_.setMinFloat("tolerance_stdev_bounding_box", 0.0);
    defaults_.setValue("interpolation_step", 0.1, "Sampling step of the model along the position axis.",
                       {"advanced"});
    defaults_.setMinFloat("interpolation_step", 0.0);
    defaults_.setValue("max_iteration", 500, "Largest number of shape evaluations of the least-squares fit.",
                       {"advanced"});
    defaults_.setMinInt("max_iteration", 1);
    defaults_.setValue("statistics:mean", 1.0, "Intensity-weighted mean position of the data.", {"advanced"});
    defaults_.setValue("statistics:variance", 1.0, "Intensity-weighted variance of the positions of the data.",
                       {"advanced"});
    defaults_.setSectionDescription("statistics", "Statistics of the data, the starting point of the fit.");
  }

  Fitter1D::~Fitter1D() = default;

  void Fitter1D::registerChildren()
  {
    // Makes the fitters available by product name; a further fitter needs its own line here.
    Factory<Fitter1D>::registerProduct(EmgFitter1D::getProductName(), &EmgFitter1D::create);
    Factory<Fitter1D>::registerProduct(BiGaussFitter1D::getProductName(), &BiGaussFitter1D::create);
  }

  void Fitter1D::updateMembers_()
  {
    // Derived fitters call this from their own override before reading their additional
    // parameters.
    tolerance_stdev_box_ = param_.getValue("tolerance_stdev_bounding_box");
    interpolation_step_ = param_.getValue("interpolation_step");
    max_iteration_ = param_.getValue("max_iteration");
    statistics_mean_ = param_.getValue("statistics:mean");
    statistics_variance_ = param_.getValue("statistics:variance");
  }

  Fitter1D::Points Fitter1D::usablePoints_(const RawDataArrayType& set) const
  {
    Points points;
    points.positions.reserve(set.size());
    points.intensities.reserve(set.size());
    for (const Peak1D& peak : set)
    {
      const double intensity = peak.getIntensity();
      // Negative intensities are kept for the fit; the moment, skewness and area helpers count
      // them as zero.
      if (!std::isfinite(peak.getPos()) || !std::isfinite(intensity)) continue;
      points.positions.push_back(peak.getPos());
      points.intensities.push_back(intensity);
    }
    // The helpers dereference the result of minmax_element and divide by the number of points, so
    // an empty set must stop here.
    if (points.positions.empty())
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       getName() + ": no data points with a finite position and intensity to fit");
    }
    return points;
  }

  std::pair<double, double> Fitter1D::boundingBox_(double centre, double left_sd, double right_sd,
                                                   const Points& points) const
  {
    auto [lowest, highest] = std::minmax_element(points.positions.begin(), points.positions.end());
    double low = *lowest;
    double high = *highest;
    // The box covers the data as well as the spread around the centre. With centre 10, deviations
    // 1 and 2, tolerance 3 and data from 8 to 20, the spread gives 7 to 16 and the box becomes 7
    // to 20.
    const double box_low = centre - tolerance_stdev_box_ * left_sd;
    const double box_high = centre + tolerance_stdev_box_ * right_sd;
    // A limit that is NaN or infinite is ignored, leaving the data range on that side.
    if (std::isfinite(box_low)) low = std::min(low, box_low);
    if (std::isfinite(box_high)) high = std::max(high, box_high);
    const double step = interpolation_step_ > 0.0 ? interpolation_step_ : 1.0;
    // Widens a box that is nearly a point, so that sampleModel_ gets a positive width: 5 to 5 with
    // step 0.1 becomes 4.9 to 5.1.
    if (high - low < step)
    {
      low -= step;
      high += step;
    }
    return {low, high};
  }

  InterpolationModel Fitter1D::sampleModel_(const String& name, std::pair<double, double> box,
                                            const std::function<double(double)>& shape,
                                            const Param& shape_parameters) const
  {
    const double width = box.second - box.first;
    double step = interpolation_step_;
    // A step of zero or one too fine is replaced by the finest permitted. A width of 50000 at step
    // 0.1 would need 500000 steps, so the step becomes 0.5.
    if (!(step > 0.0) || width / step > static_cast<double>(kMaxModelSamples - 1))
    {
      step = width / static_cast<double>(kMaxModelSamples - 1);
    }
    // Rounding up and adding one puts the last sample at or beyond the end of the box: width 1.05
    // at step 0.1 gives 12 samples, the last at 1.1.
    const auto count = static_cast<std::size_t>(std::ceil(width / step)) + 1;
    std::vector<double> samples(count);
    std::size_t best = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
      // Each position is computed from the index, so rounding errors do not add up over many
      // steps.
      samples[i] = shape(box.first + step * static_cast<double>(i));
      if (samples[i] > samples[best]) best = i;
    }
    const double grid_apex = box.first + step * static_cast<double>(best);
    // The best sample can lie up to a step from the true apex, so the centre is searched for on
    // the shape itself.
    const double centre = refineApex_(grid_apex, step, box, shape);
    return InterpolationModel(name, box.first, step, std::move(samples), centre, shape_parameters);
  }

  double Fitter1D::coefficientOfDetermination_(const Points& points, const std::function<double(double)>& shape)
  {
    const std::size_t n = points.positions.size();
    double mean = 0.0;
    for (double y : points.intensities) mean += y;
    mean /= static_cast<double>(n);
    double residual = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
      const double deviation = points.intensities[i] - shape(points.positions[i]);
      residual += deviation * deviation;
      total += (points.intensities[i] - mean) * (points.intensities[i] - mean);
    }
    // One means a perfect fit, and a shape worse than the plain mean goes below zero. Intensities
    // 1, 2, 3 against shape values 1, 2, 2 give 1 - 1/2 = 0.5.
    return 1.0 - residual / total;
  }

  double Fitter1D::refineApex_(double grid_apex, double step, std::pair<double, double> box,
                               const std::function<double(double)>& shape)
  {
    // For a unimodal shape the apex lies within one step of the best grid point.
    double a = std::max(box.first, grid_apex - step);
    double b = std::min(box.second, grid_apex + step);
    // Golden-section search: as ratio * ratio equals 1 - ratio, one inner point can be reused and
    // each pass needs a single new evaluation. From 0 to 1 the inner points are 0.382 and 0.618;
    // dropping the right end leaves 0.382 as the new d and adds 0.236 as c.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = shape(c);
    double fd = shape(d);
    // Sixty passes shrink the interval by a factor of about 3e-13, so no convergence test is
    // needed.
    for (int iteration = 0; iteration < 60; ++iteration)
    {
      if (fc > fd)
      {
        b = d;
        d = c;
        fd = fc;
        c = b - ratio * (b - a);
        fc = shape(c);
      }
      else
      {
        a = c;
        c = d;
        fc = fd;
        d = a + ratio * (b - a);
        fd = shape(d);
      }
    }
    const double refined = (a + b) / 2.0;
    // If the shape is not unimodal the search may settle on a lower point; the grid apex then
    // stands.
    return shape(refined) >= shape(grid_apex) ? refined : grid_apex;
  }

  std::pair<double, double> Fitter1D::startingMoments_(const Points& points) const
  {
    auto [lowest, highest] = std::minmax_element(points.positions.begin(), points.positions.end());
    // The statistics parameters are used only as a pair, and only if the mean lies within the data
    // and the variance is positive and finite. Otherwise both values are computed from the points.
    const bool given = statistics_mean_ >= *lowest && statistics_mean_ <= *highest && statistics_variance_ > 0.0 &&
                       std::isfinite(statistics_variance_);
    return given ? std::make_pair(statistics_mean_, statistics_variance_) : weightedMoments_(points);
  }

  std::pair<double, double> Fitter1D::weightedMoments_(const Points& points)
  {
    double weight = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.positions.size(); ++i)
    {
      const double w = std::max(points.intensities[i], 0.0);
      weight += w;
      sum += w * points.positions[i];
    }
    // Without any positive intensity there is no mean. NaN tells callers to fall back, so they
    // must test the result before using it.
    if (!(weight > 0.0)) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const double mean = sum / weight;
    double squares = 0.0;
    for (std::size_t i = 0; i < points.positions.size(); ++i)
    {
      const double d = points.positions[i] - mean;
      // The variance is divided by the total weight. Positions 1, 2, 3 with intensities 1, 2, 1
      // give mean 2 and variance 0.5.
      squares += std::max(points.intensities[i], 0.0) * d * d;
    }
    return {mean, squares / weight};
  }

  Fitter1D::Scaling Fitter1D::scaling_(const Points& points, double centre, double spread)
  {
    auto [lowest, highest] = std::minmax_element(points.positions.begin(), points.positions.end());
    Scaling scaling;
    // Every field ends up usable, and width and height are positive because scaled_ divides by
    // them. With no moments and data from 10 to 14 the offset is 12 and the width 2; a single
    // point gets width 1.
    scaling.offset = std::isfinite(centre) ? centre : (*lowest + *highest) / 2.0;
    scaling.width = spread;
    if (!(spread > 0.0) || !std::isfinite(spread)) scaling.width = (*highest - *lowest) / 2.0;
    if (!(scaling.width > 0.0) || !std::isfinite(scaling.width)) scaling.width = 1.0;
    double largest = 0.0;
    // Taking absolute values brings all scaled intensities into -1 to 1, negative ones included.
    for (double y : points.intensities) largest = std::max(largest, std::fabs(y));
    scaling.height = largest > 0.0 ? largest : 1.0;
    return scaling;
  }

  Fitter1D::Points Fitter1D::scaled_(const Points& points, const Scaling& scaling)
  {
    Points result;
    result.positions.reserve(points.positions.size());
    result.intensities.reserve(points.intensities.size());
    // Fitters undo this with offset + x * width and y * height; a change here has to be made there
    // as well.
    for (double x : points.positions) result.positions.push_back((x - scaling.offset) / scaling.width);
    for (double y : points.intensities) result.intensities.push_back(y / scaling.height);
    return result;
  }

  double Fitter1D::weightedSkewness_(const Points& points, double mean, double variance)
  {
    double weight = 0.0;
    double cubes = 0.0;
    for (std::size_t i = 0; i < points.positions.size(); ++i)
    {
      const double w = std::max(points.intensities[i], 0.0);
      const double d = points.positions[i] - mean;
      weight += w;
      cubes += w * d * d * d;
    }
    // The third central moment divided by the variance to the power 1.5. Positions 0 and 1 with
    // weights 3 and 1 have mean 0.25 and variance 0.1875, giving about 1.15.
    const double skewness = cubes / weight / std::pow(variance, 1.5);
    // A zero weight or variance makes the quotient non-finite, which counts as no skew.
    return std::isfinite(skewness) ? skewness : 0.0;
  }

  double Fitter1D::trapezoidArea_(const Points& points)
  {
    // Sorts indices instead of points, because the input may come in any order and is const.
    std::vector<std::size_t> order(points.positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return points.positions[a] < points.positions[b]; });
    double area = 0.0;
    for (std::size_t k = 1; k < order.size(); ++k)
    {
      const double left = std::max(points.intensities[order[k - 1]], 0.0);
      const double right = std::max(points.intensities[order[k]], 0.0);
      // Positions 0, 2, 3 with intensities 1, 3, 0 add up to 4 + 1.5 = 5.5. A single point yields
      // 0, so a caller needs its own fallback.
      area += 0.5 * (left + right) * (points.positions[order[k]] - points.positions[order[k - 1]]);
    }
    return area;
  }
}
