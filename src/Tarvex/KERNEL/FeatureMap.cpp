/*
 * Implements clearing, range calculation, id assignment and comparison for feature maps. Ids are
 * renewed through the whole tree of subordinates, whereas updateRanges() looks at top-level
 * features only.
 */
#include <Tarvex/KERNEL/FeatureMap.h>

namespace Tarvex
{
  namespace
  {
    // Recurses to any depth, so nested subordinates get new ids as well.
    void renewIds(Feature& feature)
    {
      feature.setUniqueId();
      for (Feature& subordinate : feature.getSubordinates()) renewIds(subordinate);
    }
  }

  void FeatureMap::clear(bool clear_meta_data)
  {
    Base::clear();
    if (!clear_meta_data) return;
    clearMetaInfo();
    clearUniqueId();
    data_processing_.clear();
    DocumentIdentifier::operator=(DocumentIdentifier());
    resetRanges();
  }

  void FeatureMap::updateRanges()
  {
    // Extending can only widen a range, so old values must go first.
    resetRanges();
    for (const Feature& feature : *this)
    {
      pos_range_.extend({feature.getRT(), feature.getMZ()});
      int_range_.extend(0, static_cast<double>(feature.getIntensity()));
      // Hull points widen the position range only; the intensity range comes from the features
      // alone.
      for (const ConvexHull2D& hull : feature.getConvexHulls())
        for (const ConvexHull2D::PointType& point : hull.getHullPoints()) pos_range_.extend(point);
    }
  }

  void FeatureMap::setUniqueIds()
  {
    setUniqueId();
    for (Feature& feature : *this) renewIds(feature);
  }

  bool FeatureMap::operator==(const FeatureMap& other) const
  {
    // Ranges are not compared, so a map equals its copy even before updateRanges() has run on one
    // of them.
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other) &&
           MetaInfoInterface::operator==(other) && UniqueIdInterface::operator==(other) &&
           data_processing_ == other.data_processing_ && getIdentifier() == other.getIdentifier();
  }
}
