#pragma once

#include <Tarvex/CONCEPT/UniqueIdIndexer.h>
#include <Tarvex/CONCEPT/UniqueIdInterface.h>
#include <Tarvex/KERNEL/ConsensusFeature.h>
#include <Tarvex/KERNEL/RangeManager.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/DocumentIdentifier.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Tarvex
{
  /// Consensus features grouped from several input maps, with a description of each input
  /// (by the map index its handles carry), the map's unique id, meta values and processing
  /// records. Dimension 0 of the ranges is the RT, dimension 1 the m/z slot; only
  /// updateRanges() computes them.
  class ConsensusMap : public std::vector<ConsensusFeature>,
                       public MetaInfoInterface,
                       public RangeManager<2>,
                       public DocumentIdentifier,
                       public UniqueIdInterface,
                       public UniqueIdIndexer<ConsensusMap>
  {
  public:
    using Base = std::vector<ConsensusFeature>;

    /// One input map: its file, its label, its number of elements and its unique id.
    struct FileDescription
    {
      String filename;
      String label;
      std::uint64_t size = 0;
      std::uint64_t unique_id = UniqueIdInterface::INVALID;

      bool operator==(const FileDescription& other) const = default;
    };
    /// Input map index -> description; operator[] creates an empty description.
    using FileDescriptions = std::map<std::uint64_t, FileDescription>;

    ConsensusMap() = default;

    const FileDescriptions& getFileDescriptions() const { return file_descriptions_; }
    FileDescriptions& getFileDescriptions() { return file_descriptions_; }
    void setFileDescriptions(const FileDescriptions& descriptions) { file_descriptions_ = descriptions; }

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_; }
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_; }
    void setDataProcessing(const std::vector<DataProcessing>& records) { data_processing_ = records; }

    /// Removes the consensus features; with `clear_meta_data` also the file descriptions, the
    /// map's id, meta values, processing records, document identifier and ranges.
    void clear(bool clear_meta_data = true);

    /// Ranges over the positions and intensities of the consensus features and their handles.
    void updateRanges() override;
    double getMinRT() const { return pos_range_.minPosition(0); }
    double getMaxRT() const { return pos_range_.maxPosition(0); }
    double getMinMZ() const { return pos_range_.minPosition(1); }
    double getMaxMZ() const { return pos_range_.maxPosition(1); }

    /// Gives the map and then every consensus feature, in order, a fresh unique id.
    void setUniqueIds();

    /// Content as for FeatureMap, plus the file descriptions.
    bool operator==(const ConsensusMap& other) const;
    bool operator!=(const ConsensusMap& other) const { return !(*this == other); }

  private:
    FileDescriptions file_descriptions_;
    std::vector<DataProcessing> data_processing_;
  };
}
