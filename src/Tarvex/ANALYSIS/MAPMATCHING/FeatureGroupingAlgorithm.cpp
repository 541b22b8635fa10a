/*
 * Supplies what the grouping algorithms share: checking element ids, describing the inputs,
 * placing a group and resolving nested groups. A derived algorithm checks its inputs first, since
 * handles find their element by map index and unique id, then builds groups and calls
 * setGroupPosition_ on each. describeInputs_ records where the input maps came from.
 * transferSubelements is a later step for consensus inputs: it replaces handles to input groups by
 * the handles inside those groups and renumbers the map indices.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithm.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <map>
#include <set>
#include <unordered_set>

namespace Tarvex
{
  namespace
  {
    String inputName(const DocumentIdentifier& map, std::size_t map_index)
    {
      String name = "input map " + String(static_cast<unsigned long long>(map_index));
      if (!map.getLoadedFilePath().empty()) name += " ('" + map.getLoadedFilePath() + "')";
      return name;
    }

    template <typename Map>
    void checkIds(const String& algorithm, const Map& map, std::size_t map_index)
    {
      // Ids need to be unique only within one map, as the map index tells equal ids of different
      // maps apart. The first offending element ends the check.
      std::unordered_set<std::uint64_t> seen;
      seen.reserve(map.size());
      for (std::size_t i = 0; i < map.size(); ++i)
      {
        const std::uint64_t id = map[i].getUniqueId();
        if (!UniqueIdInterface::isValid(id))
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        algorithm + ": element #" + String(static_cast<unsigned long long>(i)) +
                                            " of " + inputName(map, map_index) +
                                            " has no unique id, so no handle could refer to it");
        }
        if (!seen.insert(id).second)
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        algorithm + ": element #" + String(static_cast<unsigned long long>(i)) +
                                            " of " + inputName(map, map_index) +
                                            " repeats the unique id of an earlier element",
                                        String(static_cast<unsigned long long>(id)));
        }
      }
    }

    template <typename Map>
    void describe(const std::vector<Map>& maps, ConsensusMap& out)
    {
      ConsensusMap::FileDescriptions& descriptions = out.getFileDescriptions();
      for (std::size_t j = 0; j < maps.size(); ++j)
      {
        // A description already present for this index is kept; operator[] below would hand it out
        // for overwriting.
        if (descriptions.count(j) != 0) continue;
        ConsensusMap::FileDescription& description = descriptions[j];
        description.filename = maps[j].getLoadedFilePath();
        description.size = maps[j].size();
        description.unique_id = maps[j].getUniqueId();
      }
    }
  }

  FeatureGroupingAlgorithm::FeatureGroupingAlgorithm(const String& name) : DefaultParamHandler(name) {}

  FeatureGroupingAlgorithm::~FeatureGroupingAlgorithm() = default;

  void FeatureGroupingAlgorithm::checkElementIds_(const FeatureMap& map, std::size_t map_index) const
  {
    checkIds(getName(), map, map_index);
  }

  void FeatureGroupingAlgorithm::checkElementIds_(const ConsensusMap& map, std::size_t map_index) const
  {
    checkIds(getName(), map, map_index);
  }

  void FeatureGroupingAlgorithm::describeInputs_(const std::vector<FeatureMap>& maps, ConsensusMap& out)
  {
    describe(maps, out);
  }

  void FeatureGroupingAlgorithm::describeInputs_(const std::vector<ConsensusMap>& maps, ConsensusMap& out)
  {
    describe(maps, out);
  }

  // Sets RT, m/z and intensity to the plain means over the handles, so intensity is an average and
  // not a sum. An empty group is left unchanged, which also avoids a division by zero.
  void FeatureGroupingAlgorithm::setGroupPosition_(ConsensusFeature& group)
  {
    if (group.empty()) return;
    double rt = 0.0, mz = 0.0, intensity = 0.0;
    const int charge = group.begin()->getCharge();
    bool same_charge = true;
    for (const FeatureHandle& handle : group)
    {
      rt += handle.getRT();
      mz += handle.getMZ();
      intensity += handle.getIntensity();
      same_charge = same_charge && handle.getCharge() == charge;
    }
    const double n = static_cast<double>(group.size());
    group.setRT(rt / n);
    group.setMZ(mz / n);
    group.setIntensity(static_cast<float>(intensity / n));
    // Charges 2 and 2 give 2, while 2 and 3 give 0, the mark for no common charge.
    group.setCharge(same_charge ? charge : 0);
  }

  // Expects each handle in out to name an input by its position in maps and an element there by
  // unique id. Once it has run, the handles name the inputs' own inputs instead, so it cannot
  // simply be run again with the same maps. All lookups finish before out is changed, so an
  // exception from them leaves it as it was.
  void FeatureGroupingAlgorithm::transferSubelements(const std::vector<ConsensusMap>& maps, ConsensusMap& out) const
  {
    // One range of map indices for all inputs' inputs, in input order.
    std::vector<std::map<std::uint64_t, std::uint64_t>> renumbered(maps.size());
    ConsensusMap::FileDescriptions descriptions;
    std::uint64_t next = 0;
    for (std::size_t j = 0; j < maps.size(); ++j)
    {
      // Indices come from the descriptions and from the handles, so an index used without a
      // description still gets a number, and at() below finds every one.
      std::set<std::uint64_t> indices;
      for (const auto& entry : maps[j].getFileDescriptions()) indices.insert(entry.first);
      for (const ConsensusFeature& feature : maps[j])
        for (const FeatureHandle& handle : feature) indices.insert(handle.getMapIndex());
      for (std::uint64_t index : indices)
      {
        // Inputs using the indices {0, 1} and {0, 2} get 0, 1 and then 2, 3: the second input's 0
        // becomes 2 and its 2 becomes 3.
        renumbered[j][index] = next;
        const auto found = maps[j].getFileDescriptions().find(index);
        descriptions[next] = found == maps[j].getFileDescriptions().end() ? ConsensusMap::FileDescription()
                                                                           : found->second;
        ++next;
      }
    }

    std::vector<ConsensusFeature::HandleSetType> handles(out.size());
    for (std::size_t k = 0; k < out.size(); ++k)
    {
      for (const FeatureHandle& handle : out[k])
      {
        const std::uint64_t j = handle.getMapIndex();
        if (j >= maps.size())
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        getName() + ": consensus feature #" +
                                            String(static_cast<unsigned long long>(k)) +
                                            " has a handle of a map index that is not an input (" +
                                            String(static_cast<unsigned long long>(maps.size())) + " inputs)",
                                        String(static_cast<unsigned long long>(j)));
        }
        const std::size_t position = maps[j].indexOfUniqueId(handle.getUniqueId());
        if (position == ConsensusMap::NOT_FOUND)
        {
          throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                        getName() + ": consensus feature #" +
                                            String(static_cast<unsigned long long>(k)) +
                                            " refers to a unique id that " + inputName(maps[j], j) + " does not hold",
                                        String(static_cast<unsigned long long>(handle.getUniqueId())));
        }
        // Each handle is expanded into all handles of the group it points to; only the map index
        // of the copy is changed.
        for (const FeatureHandle& sub : maps[j][position])
        {
          FeatureHandle moved(sub);
          moved.setMapIndex(renumbered[j].at(sub.getMapIndex()));
          handles[k].insert(moved);
        }
      }
    }
    for (std::size_t k = 0; k < out.size(); ++k) out[k].setFeatures(handles[k]);
    out.setFileDescriptions(descriptions);
  }
}
