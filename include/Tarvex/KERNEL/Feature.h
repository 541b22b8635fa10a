#pragma once

#include <Tarvex/DATASTRUCTURES/ConvexHull2D.h>
#include <Tarvex/KERNEL/BaseFeature.h>

#include <vector>

namespace Tarvex
{
  /// A feature of one map: a base feature with convex hulls (its mass traces, for instance) and
  /// subordinate features, which are features themselves.
  class Feature : public BaseFeature
  {
  public:
    Feature() = default;
    Feature(double rt, double mz, float intensity) : BaseFeature(rt, mz, intensity) {}

    /// The overall quality is the base feature's quality.
    float getOverallQuality() const { return quality_; }
    void setOverallQuality(float quality) { quality_ = quality; }

    const std::vector<ConvexHull2D>& getConvexHulls() const { return convex_hulls_; }
    std::vector<ConvexHull2D>& getConvexHulls() { return convex_hulls_; }
    void setConvexHulls(const std::vector<ConvexHull2D>& hulls) { convex_hulls_ = hulls; }

    const std::vector<Feature>& getSubordinates() const { return subordinates_; }
    std::vector<Feature>& getSubordinates() { return subordinates_; }
    void setSubordinates(const std::vector<Feature>& subordinates) { subordinates_ = subordinates; }

    bool operator==(const Feature& other) const = default;

  private:
    std::vector<ConvexHull2D> convex_hulls_;
    std::vector<Feature> subordinates_;
  };
}
