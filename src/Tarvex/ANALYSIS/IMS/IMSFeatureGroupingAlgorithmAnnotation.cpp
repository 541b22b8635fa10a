/*
 * Groups the elements of several maps by their label annotation alone; retention time and drift
 * position play no part in the matching. Feature maps and consensus maps go through the same
 * template, groupByLabel_, which builds the groups in memory and replaces the output only at the
 * end.
 */
#include <Tarvex/ANALYSIS/IMS/IMSFeatureGroupingAlgorithmAnnotation.h>

#include <Tarvex/METADATA/MetaValueKeys.h>

#include <unordered_map>

namespace Tarvex
{
  IMSFeatureGroupingAlgorithmAnnotation::IMSFeatureGroupingAlgorithmAnnotation()
      : FeatureGroupingAlgorithm(getProductName())
  {
    defaultsToParam_();
  }

  FeatureGroupingAlgorithm* IMSFeatureGroupingAlgorithmAnnotation::create()
  {
    return new IMSFeatureGroupingAlgorithmAnnotation();
  }

  String IMSFeatureGroupingAlgorithmAnnotation::labelOf(const MetaInfoInterface& element)
  {
    return element.getMetaValue(MetaValueKeys::label).toString();
  }

  void IMSFeatureGroupingAlgorithmAnnotation::groupFeatureMaps(const std::vector<FeatureMap>& maps, ConsensusMap& out)
  {
    groupByLabel_(maps, out);
  }

  void IMSFeatureGroupingAlgorithmAnnotation::groupConsensusMaps(const std::vector<ConsensusMap>& maps,
                                                                 ConsensusMap& out)
  {
    groupByLabel_(maps, out);
  }

  template <typename Map>
  void IMSFeatureGroupingAlgorithmAnnotation::groupByLabel_(const std::vector<Map>& maps, ConsensusMap& out) const
  {
    // All maps are checked before any grouping starts, so a problem reported here leaves out
    // unchanged.
    for (std::size_t j = 0; j < maps.size(); ++j) checkElementIds_(maps[j], j);

    std::vector<ConsensusFeature> groups;
    std::vector<double> quality_sums;
    std::unordered_map<String, std::size_t> group_of_label;
    for (std::size_t j = 0; j < maps.size(); ++j)
    {
      for (const auto& element : maps[j])
      {
        const String label = labelOf(element);
        std::size_t group = groups.size();
        // emplace keeps an existing entry, so a known label returns its old group and a new one
        // returns groups.size(), which triggers the creation below. Elements without a label skip
        // the lookup and each get their own group: A, none, A, none go to groups 0, 1, 0, 2.
        if (!label.empty()) group = group_of_label.emplace(label, groups.size()).first->second;
        if (group == groups.size())
        {
          groups.emplace_back();
          quality_sums.push_back(0.0);
          if (!label.empty()) groups.back().setMetaValue(MetaValueKeys::label, label);
        }
        groups[group].insert(j, element);
        quality_sums[group] += element.getQuality();
      }
    }

    for (std::size_t g = 0; g < groups.size(); ++g)
    {
      setGroupPosition_(groups[g]);
      // The group's quality is the mean over its elements, summed in double and narrowed once.
      // Each group was created for an element, so the size is not meant to be zero.
      groups[g].setQuality(static_cast<float>(quality_sums[g] / static_cast<double>(groups[g].size())));
      groups[g].setUniqueId();
    }
    out.clear(false);
    out.assign(std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end()));
    describeInputs_(maps, out);
  }
}
