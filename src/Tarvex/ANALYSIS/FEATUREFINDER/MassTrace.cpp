/*
 * Keeps one trace's points in RT order and derives its centroids, summed intensity, half-maximum
 * width and convex hull from them. The constructor sorts the points and computes both centroids
 * from raw intensities. Smoothed intensities are an optional parallel array, index for index with
 * the points, and values_() lets the apex, width and RT centroid work on either series. Storing
 * smoothed values leaves the RT centroid as it was until updateWeightedMeanRT() is called again.
 */
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  MassTrace::MassTrace(std::vector<Peak2D> points) : points_(std::move(points))
  {
    // Points without a numeric RT go last, so that the order stays a strict weak ordering.
    const auto by_rt = [](const Peak2D& a, const Peak2D& b) {
      return a.getRT() < b.getRT() || (!std::isnan(a.getRT()) && std::isnan(b.getRT()));
    };
    if (!std::is_sorted(points_.begin(), points_.end(), by_rt)) std::stable_sort(points_.begin(), points_.end(), by_rt);
    // The centroid updates throw on an empty trace, so an empty one keeps its initial centroids.
    if (points_.empty()) return;
    updateWeightedMeanRT();
    updateWeightedMeanMZ();
  }

  void MassTrace::requirePoints_(const char* operation) const
  {
    if (points_.empty())
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    String("MassTrace: ") + operation + " needs at least one point, the trace '" +
                                        label_ + "' is empty");
    }
  }

  // The result refers to smoothed_ or to the caller's scratch, so scratch must outlive it.
  const std::vector<double>& MassTrace::values_(bool use_smoothed, std::vector<double>& scratch) const
  {
    if (use_smoothed)
    {
      if (!hasSmoothedIntensities())
      {
        throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "MassTrace: the trace '" + label_ + "' has no smoothed intensities");
      }
      return smoothed_;
    }
    scratch.resize(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) scratch[i] = points_[i].getIntensity();
    return scratch;
  }

  void MassTrace::setSmoothedIntensities(const std::vector<double>& intensities)
  {
    // An empty vector is accepted and drops the smoothed values.
    if (!intensities.empty() && intensities.size() != points_.size())
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "MassTrace: " + String(intensities.size()) + " smoothed intensities for " +
                                        String(points_.size()) + " points");
    }
    smoothed_ = intensities;
  }

  void MassTrace::updateWeightedMeanRT()
  {
    requirePoints_("updateWeightedMeanRT");
    std::vector<double> scratch;
    const std::vector<double>& weights = values_(hasSmoothedIntensities(), scratch);
    double weight = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < points_.size(); ++i)
    {
      // Zero, negative and NaN weights are left out; if none remain, the RT of the highest point
      // stands in for the mean.
      if (!(weights[i] > 0.0)) continue;
      weight += weights[i];
      sum += weights[i] * points_[i].getRT();
    }
    centroid_rt_ = weight > 0.0 ? sum / weight : points_[findMaxByIntPeak(hasSmoothedIntensities())].getRT();
  }

  void MassTrace::updateWeightedMeanMZ()
  {
    requirePoints_("updateWeightedMeanMZ");
    double weight = 0.0;
    double sum = 0.0;
    double plain = 0.0;
    for (const Peak2D& point : points_)
    {
      plain += point.getMZ();
      if (!(point.getIntensity() > 0.0f)) continue;
      weight += point.getIntensity();
      sum += point.getIntensity() * point.getMZ();
    }
    // Weights are raw intensities even when smoothed ones exist; without a positive weight the
    // plain mean over all points is used.
    centroid_mz_ = weight > 0.0 ? sum / weight : plain / static_cast<double>(points_.size());
  }

  double MassTrace::computePeakArea() const
  {
    double area = 0.0;
    for (const Peak2D& point : points_) area += point.getIntensity();
    return area;
  }

  std::size_t MassTrace::findMaxByIntPeak(bool use_smoothed) const
  {
    requirePoints_("findMaxByIntPeak");
    std::vector<double> scratch;
    const std::vector<double>& values = values_(use_smoothed, scratch);
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
    {
      // The strict comparison keeps the earliest of equal maxima.
      if (values[i] > values[best]) best = i;
    }
    return best;
  }

  double MassTrace::estimateFWHM(bool use_smoothed)
  {
    requirePoints_("estimateFWHM");
    std::vector<double> scratch;
    const std::vector<double>& values = values_(use_smoothed, scratch);
    const std::size_t apex = findMaxByIntPeak(use_smoothed);
    const double half = values[apex] / 2.0;
    // Interpolates the RT at half height between a point outside the peak and its inner neighbour.
    // For RTs 1 to 5 with values 0, 2, 10, 6, 4, half is 5: the left crossing is 2 + 3/8 = 2.375,
    // the right one 5 - 1/2 = 4.5, so the width is 2.125.
    const auto crossing = [&](std::size_t outer, std::size_t inner) {
      const double rise = values[inner] - values[outer];
      // A rise of zero can occur when the apex itself is not above half, as in an all-zero trace;
      // the outer RT is then taken.
      const double fraction = rise > 0.0 ? (half - values[outer]) / rise : 0.0;
      return points_[outer].getRT() + fraction * (points_[inner].getRT() - points_[outer].getRT());
    };
    std::size_t left = apex;
    while (left > 0 && values[left - 1] > half) --left;
    std::size_t right = apex;
    while (right + 1 < values.size() && values[right + 1] > half) ++right;
    const double left_rt = left > 0 ? crossing(left - 1, left) : points_[left].getRT();
    const double right_rt = right + 1 < values.size() ? crossing(right + 1, right) : points_[right].getRT();
    fwhm_ = right_rt - left_rt;
    fwhm_borders_ = {left, right};
    return fwhm_;
  }

  double MassTrace::getTraceLength() const
  {
    return points_.empty() ? 0.0 : points_.back().getRT() - points_.front().getRT();
  }

  MassTrace::HullPoints MassTrace::getConvexhull() const
  {
    // Andrew's monotone chain.
    HullPoints sorted;
    sorted.reserve(points_.size());
    for (const Peak2D& point : points_) sorted.emplace_back(point.getRT(), point.getMZ());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() < 3) return sorted;
    const auto cross = [](const auto& o, const auto& a, const auto& b) {
      // Positive for a left turn from o over a to b; zero or negative drops a, so collinear points
      // such as (0,0), (1,1), (2,2) keep just their ends.
      return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    HullPoints hull(2 * sorted.size());
    std::size_t k = 0;
    for (const auto& point : sorted)
    {
      while (k >= 2 && cross(hull[k - 2], hull[k - 1], point) <= 0.0) --k;
      hull[k++] = point;
    }
    // The bound in lower stops the return pass from popping points of the finished lower chain.
    for (std::size_t i = sorted.size() - 1, lower = k + 1; i > 0; --i)
    {
      while (k >= lower && cross(hull[k - 2], hull[k - 1], sorted[i - 1]) <= 0.0) --k;
      hull[k++] = sorted[i - 1];
    }
    // The return pass ends on the starting point again, so the last entry is cut.
    hull.resize(k - 1);
    return hull;
  }
}
