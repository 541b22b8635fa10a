#pragma once

#include <Tarvex/KERNEL/BaseFeature.h>
#include <Tarvex/KERNEL/FeatureHandle.h>

#include <set>

namespace Tarvex
{
  /// A group of corresponding elements of several maps: a base feature (the group's position,
  /// intensity, quality, ...) with one handle per grouped element, ordered by map index and
  /// unique id. A handle with the map index and unique id of one already present is not added.
  class ConsensusFeature : public BaseFeature
  {
  public:
    using HandleSetType = std::set<FeatureHandle, FeatureHandle::IndexLess>;
    using const_iterator = HandleSetType::const_iterator;

    ConsensusFeature() = default;
    ConsensusFeature(double rt, double mz, float intensity) : BaseFeature(rt, mz, intensity) {}
    /// The element's base feature (position, intensity, quality, charge, width, id, meta
    /// values) with one handle to it from map `map_index`.
    ConsensusFeature(std::uint64_t map_index, const BaseFeature& element) : BaseFeature(element)
    {
      insert(map_index, element);
    }

    const HandleSetType& getFeatures() const { return handles_; }
    void setFeatures(const HandleSetType& handles) { handles_ = handles; }

    /// Returns whether the handle was added.
    bool insert(const FeatureHandle& handle) { return handles_.insert(handle).second; }
    bool insert(std::uint64_t map_index, const BaseFeature& element) { return insert(FeatureHandle(map_index, element)); }

    /// Number of grouped elements.
    std::size_t size() const { return handles_.size(); }
    bool empty() const { return handles_.empty(); }
    const_iterator begin() const { return handles_.begin(); }
    const_iterator end() const { return handles_.end(); }
    void clear() { handles_.clear(); }

    bool operator==(const ConsensusFeature& other) const = default;

  private:
    HandleSetType handles_;
  };
}
