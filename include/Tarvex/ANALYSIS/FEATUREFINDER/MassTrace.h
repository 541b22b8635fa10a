#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/Peak2D.h>

#include <utility>
#include <vector>

namespace Tarvex
{
  /// A trace: the peaks of one position (m/z, or drift time in IMS maps) over consecutive
  /// spectra, in retention-time order, with an optional list of smoothed intensities (one per
  /// point), the intensity-weighted centroids and a label.
  ///
  /// Operations that need a point (centroids, apex, width) throw Exception::InvalidValue on an
  /// empty trace; those that read smoothed intensities throw it when the trace has none.
  class MassTrace
  {
  public:
    /// Convex hull corners as (RT, position), counter-clockwise from the lowest RT.
    using HullPoints = std::vector<std::pair<double, double>>;
    using const_iterator = std::vector<Peak2D>::const_iterator;

    MassTrace() = default;
    /// The points, put in RT order (stable, so points of one RT keep their order). The centroids
    /// are computed.
    explicit MassTrace(std::vector<Peak2D> points);

    std::size_t getSize() const { return points_.size(); }
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const Peak2D& operator[](std::size_t index) const { return points_[index]; }
    Peak2D& operator[](std::size_t index) { return points_[index]; }
    const_iterator begin() const { return points_.begin(); }
    const_iterator end() const { return points_.end(); }
    const std::vector<Peak2D>& getPoints() const { return points_; }

    const String& getLabel() const { return label_; }
    void setLabel(const String& label) { label_ = label; }

    /// Whether there is one smoothed intensity per point.
    bool hasSmoothedIntensities() const { return !points_.empty() && smoothed_.size() == points_.size(); }
    const std::vector<double>& getSmoothedIntensities() const { return smoothed_; }
    /// `intensities` must be empty or hold one value per point (else Exception::InvalidValue).
    void setSmoothedIntensities(const std::vector<double>& intensities);

    double getCentroidRT() const { return centroid_rt_; }
    double getCentroidMZ() const { return centroid_mz_; }
    /// Centroid RT weighted by the smoothed intensities when there are some, else by the
    /// point intensities; with no positive weight the RT of the highest point.
    void updateWeightedMeanRT();
    /// Centroid position weighted by the point intensities; with no positive weight the mean
    /// position.
    void updateWeightedMeanMZ();

    /// The sum of the point intensities.
    double computePeakArea() const;
    /// Index of the highest point, by smoothed intensity when `use_smoothed`, else by point
    /// intensity; the first of equal maxima.
    std::size_t findMaxByIntPeak(bool use_smoothed = false) const;
    /// Full width at half maximum in RT: from the highest point outwards to the first value at
    /// or below half its height on each side, the crossing interpolated linearly between that
    /// point and its inner neighbour; a side that never falls to half ends at its outermost
    /// point. The width is kept (getFWHM) with the indices of the two points just inside it.
    double estimateFWHM(bool use_smoothed = false);
    double getFWHM() const { return fwhm_; }
    std::pair<std::size_t, std::size_t> getFWHMBorders() const { return fwhm_borders_; }
    /// RT of the last point minus RT of the first point; 0 for an empty trace.
    double getTraceLength() const;

    /// The convex hull of the points in the (RT, position) plane.
    HullPoints getConvexhull() const;

  private:
    void requirePoints_(const char* operation) const;
    const std::vector<double>& values_(bool use_smoothed, std::vector<double>& scratch) const;

    std::vector<Peak2D> points_;
    std::vector<double> smoothed_;
    String label_;
    double centroid_rt_ = 0.0;
    double centroid_mz_ = 0.0;
    double fwhm_ = 0.0;
    std::pair<std::size_t, std::size_t> fwhm_borders_{0, 0};
  };
}
