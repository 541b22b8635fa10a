#pragma once

#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithm.h>

namespace Tarvex
{
  /// Groups the elements of several maps by their labels: all elements, of every input, that
  /// carry one non-empty label (the meta value under the label key of IMSMetaValueDictionary,
  /// read as text) form one consensus feature, also when several of them come from the same
  /// map. An element without a label, or with the empty text, stays a group of its own.
  ///
  /// The groups follow the order in which their first elements appear (input by input, element
  /// by element). A group lies at the means of its elements' RT, m/z and intensity, has the
  /// mean of their qualities, the charge they share (else 0), a fresh unique id and, when
  /// labelled, the label under the label key; no other meta value is carried over. The
  /// algorithm has no parameters.
  class IMSFeatureGroupingAlgorithmAnnotation : public FeatureGroupingAlgorithm
  {
  public:
    IMSFeatureGroupingAlgorithmAnnotation();

    /// A new algorithm with default parameters; the caller deletes it.
    static FeatureGroupingAlgorithm* create();
    static String getProductName() { return "IMSFeatureGroupingAlgorithmAnnotation"; }

    void groupFeatureMaps(const std::vector<FeatureMap>& maps, ConsensusMap& out) override;
    void groupConsensusMaps(const std::vector<ConsensusMap>& maps, ConsensusMap& out) override;

    /// The label of an element as the grouping reads it: empty when there is none.
    static String labelOf(const MetaInfoInterface& element);

  private:
    template <typename Map>
    void groupByLabel_(const std::vector<Map>& maps, ConsensusMap& out) const;
  };
}
