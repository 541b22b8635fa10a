/*
 * Groups maps step by step: the first one becomes the reference, and each further map is paired
 * with the groups found so far. Both entry points check the ids and turn every element into a
 * group of its own tagged with its map index, then groupConverted_ runs the chain and gives the
 * final groups positions and new ids. pairWithReference_ calls the exchangeable pair finder and
 * completes its result, so that every input handle ends up in the outcome exactly once. The finder
 * is owned here and takes its parameters from this object.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithmUnlabeled.h>

#include <Tarvex/ANALYSIS/MAPMATCHING/StablePairFinder.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/KERNEL/MapConversion.h>

#include <map>

namespace Tarvex
{
  namespace
  {
    using HandleKey = std::pair<std::uint64_t, std::uint64_t>; // map index, unique id

    HandleKey keyOf(const FeatureHandle& handle) { return {handle.getMapIndex(), handle.getUniqueId()}; }

    /// Where an input group of one pairing run lies: the map (0 reference, 1 next) and its index.
    struct Origin
    {
      std::size_t side;
      std::size_t index;
    };
  }

  FeatureGroupingAlgorithmUnlabeled::FeatureGroupingAlgorithmUnlabeled()
      : FeatureGroupingAlgorithmUnlabeled(wrap(StablePairFinder()))
  {
  }

  FeatureGroupingAlgorithmUnlabeled::FeatureGroupingAlgorithmUnlabeled(std::unique_ptr<PairFinder> finder)
      : FeatureGroupingAlgorithm(getProductName())
  {
    setPairFinder(std::move(finder));
  }

  // Each object owns its finder, so a copy clones it; an unset finder stays unset.
  FeatureGroupingAlgorithmUnlabeled::FeatureGroupingAlgorithmUnlabeled(const FeatureGroupingAlgorithmUnlabeled& other)
      : FeatureGroupingAlgorithm(other), finder_(other.finder_ ? other.finder_->clone() : nullptr)
  {
  }

  FeatureGroupingAlgorithmUnlabeled&
  FeatureGroupingAlgorithmUnlabeled::operator=(const FeatureGroupingAlgorithmUnlabeled& other)
  {
    if (this == &other) return *this;
    FeatureGroupingAlgorithm::operator=(other);
    finder_ = other.finder_ ? other.finder_->clone() : nullptr;
    return *this;
  }

  FeatureGroupingAlgorithmUnlabeled::~FeatureGroupingAlgorithmUnlabeled() = default;

  FeatureGroupingAlgorithm* FeatureGroupingAlgorithmUnlabeled::create() { return new FeatureGroupingAlgorithmUnlabeled(); }

  // The new finder must be in place first: its parameters become the defaults here, and
  // updateMembers_ passes param_ on to it. A null finder leaves the defaults empty.
  void FeatureGroupingAlgorithmUnlabeled::setPairFinder(std::unique_ptr<PairFinder> finder)
  {
    finder_ = std::move(finder);
    defaults_ = finder_ ? finder_->getParameters() : Param();
    defaultsToParam_();
  }

  void FeatureGroupingAlgorithmUnlabeled::updateMembers_()
  {
    if (finder_) finder_->setParameters(param_);
  }

  void FeatureGroupingAlgorithmUnlabeled::groupFeatureMaps(const std::vector<FeatureMap>& maps, ConsensusMap& out)
  {
    for (std::size_t j = 0; j < maps.size(); ++j) checkElementIds_(maps[j], j);
    std::vector<ConsensusMap> converted(maps.size());
    for (std::size_t j = 0; j < maps.size(); ++j) MapConversion::convert(j, maps[j], converted[j]);
    groupConverted_(std::move(converted), out);
    describeInputs_(maps, out);
  }

  void FeatureGroupingAlgorithmUnlabeled::groupConsensusMaps(const std::vector<ConsensusMap>& maps, ConsensusMap& out)
  {
    for (std::size_t j = 0; j < maps.size(); ++j) checkElementIds_(maps[j], j);
    std::vector<ConsensusMap> converted(maps.size());
    for (std::size_t j = 0; j < maps.size(); ++j)
    {
      converted[j].reserve(maps[j].size());
      // The cast selects the BaseFeature view, so an input group enters as one element of map j
      // and its inner handles stay out; transferSubelements can put them back later.
      for (const ConsensusFeature& element : maps[j])
        converted[j].emplace_back(j, static_cast<const BaseFeature&>(element));
    }
    groupConverted_(std::move(converted), out);
    describeInputs_(maps, out);
  }

  void FeatureGroupingAlgorithmUnlabeled::groupConverted_(std::vector<ConsensusMap> converted, ConsensusMap& out) const
  {
    // With no map or a single one nothing is paired, so only two or more maps need a finder.
    if (!finder_ && converted.size() > 1)
    {
      throw Exception::MissingInformation(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                          getName() + ": no pair finder is set, so the maps cannot be paired");
    }
    ConsensusMap reference;
    if (!converted.empty()) reference = std::move(converted[0]);
    // The input order matters: map 2 meets the groups already formed from maps 0 and 1.
    for (std::size_t j = 1; j < converted.size(); ++j) pairWithReference_(reference, std::move(converted[j]));
    for (ConsensusFeature& group : reference)
    {
      setGroupPosition_(group);
      group.setUniqueId();
    }
    out.clear(false);
    out.assign(std::make_move_iterator(reference.begin()), std::make_move_iterator(reference.end()));
  }

  void FeatureGroupingAlgorithmUnlabeled::pairWithReference_(ConsensusMap& reference, ConsensusMap next) const
  {
    // Pair finders may look the groups up by id.
    for (ConsensusFeature& group : reference) group.ensureUniqueId();
    // The finder gets copies, since the original groups are needed below to see what it left out.
    std::vector<ConsensusMap> pair{reference, next};
    ConsensusMap found;
    finder_->run(pair, found);

    std::map<HandleKey, Origin> origin;
    const ConsensusMap* sides[2] = {&reference, &next};
    for (std::size_t side = 0; side < 2; ++side)
      for (std::size_t i = 0; i < sides[side]->size(); ++i)
        for (const FeatureHandle& handle : (*sides[side])[i]) origin[keyOf(handle)] = {side, i};

    // Result group that holds (part of) each input group; none: the group was left out.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> holder[2] = {std::vector<std::size_t>(reference.size(), none),
                                          std::vector<std::size_t>(next.size(), none)};
    std::map<HandleKey, std::size_t> seen;
    for (std::size_t k = 0; k < found.size(); ++k)
    {
      for (const FeatureHandle& handle : found[k])
      {
        const auto known = origin.find(keyOf(handle));
        // The emplace runs only for handles with a known origin and fails for one seen before, so
        // foreign and repeated handles both end here.
        if (known == origin.end() || !seen.emplace(keyOf(handle), k).second)
        {
          throw Exception::Postcondition(
              __FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
              getName() + ": the pair finder's result " +
                  (known == origin.end() ? "holds a handle that none of its inputs has" : "holds one handle twice") +
                  " (map index " + String(static_cast<unsigned long long>(handle.getMapIndex())) + ", unique id " +
                  String(static_cast<unsigned long long>(handle.getUniqueId())) + ")");
        }
        std::size_t& held_by = holder[known->second.side][known->second.index];
        // If the finder splits a group, the first result group that has one of its handles is its
        // holder. For a group a, b, c with a in result 0, b in result 1 and c dropped, c later
        // joins result 0.
        if (held_by == none) held_by = k;
      }
    }

    // Groups left out come back whole; handles dropped from a group join the rest of it.
    for (std::size_t side = 0; side < 2; ++side)
    {
      for (std::size_t i = 0; i < sides[side]->size(); ++i)
      {
        const ConsensusFeature& group = (*sides[side])[i];
        if (holder[side][i] == none)
        {
          // Appending at the end leaves the indices in holder valid.
          found.push_back(group);
          continue;
        }
        for (const FeatureHandle& handle : group)
          if (seen.count(keyOf(handle)) == 0) found[holder[side][i]].insert(handle);
      }
    }
    // Handles added above shift the means, and the next pairing run starts from these groups.
    for (ConsensusFeature& group : found) setGroupPosition_(group);
    reference = std::move(found);
  }
}
