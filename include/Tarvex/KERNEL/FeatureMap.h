#pragma once

#include <Tarvex/CONCEPT/UniqueIdIndexer.h>
#include <Tarvex/CONCEPT/UniqueIdInterface.h>
#include <Tarvex/KERNEL/Feature.h>
#include <Tarvex/KERNEL/RangeManager.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/DocumentIdentifier.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <vector>

namespace Tarvex
{
  /// The features of one map, in order, with the map's unique id, meta values and processing
  /// records. Dimension 0 of the ranges is the RT, dimension 1 the m/z slot; only
  /// updateRanges() computes them.
  class FeatureMap : public std::vector<Feature>,
                     public MetaInfoInterface,
                     public RangeManager<2>,
                     public DocumentIdentifier,
                     public UniqueIdInterface,
                     public UniqueIdIndexer<FeatureMap>
  {
  public:
    using Base = std::vector<Feature>;

    FeatureMap() = default;

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_; }
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_; }
    void setDataProcessing(const std::vector<DataProcessing>& records) { data_processing_ = records; }

    /// Removes the features; with `clear_meta_data` also the map's id, meta values, processing
    /// records, document identifier and ranges.
    void clear(bool clear_meta_data = true);

    /// Ranges over the features' positions and hull points and their intensities (not the
    /// subordinates').
    void updateRanges() override;
    double getMinRT() const { return pos_range_.minPosition(0); }
    double getMaxRT() const { return pos_range_.maxPosition(0); }
    double getMinMZ() const { return pos_range_.minPosition(1); }
    double getMaxMZ() const { return pos_range_.maxPosition(1); }

    /// Gives the map, every feature and, at every depth, every subordinate a fresh unique id.
    void setUniqueIds();

    /// Features, id, meta values, processing records and document identifier; the loaded
    /// file path and type and the ranges are not content and are not compared.
    bool operator==(const FeatureMap& other) const;
    bool operator!=(const FeatureMap& other) const { return !(*this == other); }

  private:
    std::vector<DataProcessing> data_processing_;
  };
}
