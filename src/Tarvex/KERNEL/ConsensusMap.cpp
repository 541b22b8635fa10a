/*
 * Implements clearing, range calculation, id assignment and comparison for consensus maps. The
 * ranges are a snapshot taken by updateRanges(), so call it again after changing features.
 */
#include <Tarvex/KERNEL/ConsensusMap.h>

namespace Tarvex
{
  void ConsensusMap::clear(bool clear_meta_data)
  {
    Base::clear();
    // Ranges count as meta data here: clear(false) leaves them as they were.
    if (!clear_meta_data) return;
    file_descriptions_.clear();
    clearMetaInfo();
    clearUniqueId();
    data_processing_.clear();
    DocumentIdentifier::operator=(DocumentIdentifier());
    resetRanges();
  }

  void ConsensusMap::updateRanges()
  {
    resetRanges();
    for (const ConsensusFeature& feature : *this)
    {
      pos_range_.extend({feature.getRT(), feature.getMZ()});
      int_range_.extend(0, static_cast<double>(feature.getIntensity()));
      // The grouped handles can lie outside the position of their consensus feature, so they widen
      // the ranges too.
      for (const FeatureHandle& handle : feature)
      {
        pos_range_.extend({handle.getRT(), handle.getMZ()});
        int_range_.extend(0, static_cast<double>(handle.getIntensity()));
      }
    }
  }

  void ConsensusMap::setUniqueIds()
  {
    setUniqueId();
    // The handles keep their ids; only the map and its consensus features are renumbered.
    for (ConsensusFeature& feature : *this) feature.setUniqueId();
  }

  bool ConsensusMap::operator==(const ConsensusMap& other) const
  {
    // Ranges and the loaded file type take no part.
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other) &&
           file_descriptions_ == other.file_descriptions_ && MetaInfoInterface::operator==(other) &&
           UniqueIdInterface::operator==(other) && data_processing_ == other.data_processing_ &&
           getIdentifier() == other.getIdentifier();
  }
}
