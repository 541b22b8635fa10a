#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>

#include <cstddef>
#include <vector>

namespace Tarvex
{
  /// Base of the algorithms that group corresponding elements of several maps into consensus
  /// features.
  ///
  /// A grouping fills the result with consensus features whose handles point into the inputs:
  /// the handle's map index is the input's position in the list, its unique id that of the
  /// grouped feature (or consensus feature). The result's features are replaced; its file
  /// descriptions, meta values, processing records and id stay, and an input the result does not
  /// describe yet is described by its loaded file path, its size and its unique id. Every element
  /// of an input must carry a valid unique id of its own within its map, since a handle could not
  /// name it otherwise: an element without one, or an id given twice in one map, throws
  /// Exception::InvalidValue before anything is changed.
  class FeatureGroupingAlgorithm : public DefaultParamHandler
  {
  public:
    explicit FeatureGroupingAlgorithm(const String& name);
    ~FeatureGroupingAlgorithm() override;

    virtual void groupFeatureMaps(const std::vector<FeatureMap>& maps, ConsensusMap& out) = 0;
    virtual void groupConsensusMaps(const std::vector<ConsensusMap>& maps, ConsensusMap& out) = 0;

    /// Replaces the handles of a grouping result over consensus maps by the handles of the
    /// grouped consensus features (their sub-features), and the result's file descriptions by
    /// those of the inputs' own inputs. The inputs' map indices are renumbered into one range:
    /// input 0's indices first (ascending), then input 1's, and so on; an index that a handle
    /// uses but its map does not describe gets an empty description; a grouped consensus feature
    /// without handles contributes none. The groups' positions stay. A result handle whose map
    /// index is not an input, or whose unique id its input does not hold, throws
    /// Exception::InvalidValue and leaves `out` unchanged.
    void transferSubelements(const std::vector<ConsensusMap>& maps, ConsensusMap& out) const;

  protected:
    /// The checks named above, for input `map_index`.
    void checkElementIds_(const FeatureMap& map, std::size_t map_index) const;
    void checkElementIds_(const ConsensusMap& map, std::size_t map_index) const;

    /// Describes every input that `out` does not describe yet.
    static void describeInputs_(const std::vector<FeatureMap>& maps, ConsensusMap& out);
    static void describeInputs_(const std::vector<ConsensusMap>& maps, ConsensusMap& out);

    /// Sets the group's RT, m/z and intensity to the means of its handles', and its charge to
    /// the charge they share (0 when they differ). A group without handles is left as it is.
    static void setGroupPosition_(ConsensusFeature& group);
  };
}
