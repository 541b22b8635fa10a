#pragma once

#include <Tarvex/DATASTRUCTURES/DRange.h>

#include <array>
#include <vector>

namespace Tarvex
{
  /// The outline of a feature in the RT / m/z plane: the points of a convex polygon (dimension
  /// 0 is the RT, 1 the m/z slot) and the box around them.
  class ConvexHull2D
  {
  public:
    using PointType = std::array<double, 2>;
    using PointArrayType = std::vector<PointType>;

    /// Takes `points` as the hull, in their order and unchecked (a stored hull is read back so).
    void setHullPoints(const PointArrayType& points) { points_ = points; }
    void setHullPoints(PointArrayType&& points) { points_ = std::move(points); }
    const PointArrayType& getHullPoints() const { return points_; }

    /// Makes the hull the convex hull of its points and `points`: the corners clockwise, each
    /// once (collinear points give the two ends, one point itself). Points with a NaN or
    /// infinite coordinate have no place in an outline and are left out.
    void addPoints(const PointArrayType& points);
    void addPoint(const PointType& point) { addPoints(PointArrayType{point}); }

    /// The smallest box holding every hull point; empty (DRange's empty range) without points.
    DRange<2> getBoundingBox() const;

    bool empty() const { return points_.empty(); }
    void clear() { points_.clear(); }

    bool operator==(const ConvexHull2D& other) const = default;

  private:
    PointArrayType points_;
  };
}
