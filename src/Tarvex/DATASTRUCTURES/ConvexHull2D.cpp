/*
 * Keeps the convex hull of the points added so far, storing its corners alone. Each addPoints call
 * computes the hull again from the old corners and the new points, which gives the same result as
 * using all earlier points, since an inner point can never become a corner later.
 */
#include <Tarvex/DATASTRUCTURES/ConvexHull2D.h>

#include <boost/geometry/algorithms/convex_hull.hpp>
#include <boost/geometry/geometries/adapted/std_array.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/ring.hpp>
#include <boost/geometry/strategies/strategies.hpp>

#include <algorithm>
#include <cmath>

// Lets Boost take std::array as a Cartesian point; the macro must stand outside any namespace.
BOOST_GEOMETRY_REGISTER_STD_ARRAY_CS(cs::cartesian)

namespace Tarvex
{
  void ConvexHull2D::addPoints(const PointArrayType& points)
  {
    boost::geometry::model::multi_point<PointType> all(points_.begin(), points_.end());
    for (const PointType& point : points)
      if (std::isfinite(point[0]) && std::isfinite(point[1])) all.push_back(point);
    if (all.empty()) return;

    // The template flags ask for clockwise corners and an open ring, whose first corner is not
    // repeated at the end.
    boost::geometry::model::ring<PointType, true, false> hull;
    boost::geometry::convex_hull(all, hull);
    // Degenerate hulls (one point, a line) come back with repeated corners.
    PointArrayType corners(hull.begin(), hull.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    while (corners.size() > 1 && corners.back() == corners.front()) corners.pop_back();
    points_ = std::move(corners);
  }

  DRange<2> ConvexHull2D::getBoundingBox() const
  {
    DRange<2> box;
    // The corners reach as far as the enclosed points do, so they suffice for the box.
    for (const PointType& point : points_) box.extend(point);
    return box;
  }
}
