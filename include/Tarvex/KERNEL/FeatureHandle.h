#pragma once

#include <Tarvex/KERNEL/BaseFeature.h>

#include <cstdint>
#include <tuple>

namespace Tarvex
{
  /// A consensus feature's reference to the element it groups: the index of that element's
  /// map, its unique id, and a copy of its position, intensity and charge.
  class FeatureHandle : public Peak2D, public UniqueIdInterface
  {
  public:
    FeatureHandle() = default;
    FeatureHandle(std::uint64_t map_index, const BaseFeature& element)
        : Peak2D(element.getRT(), element.getMZ(), element.getIntensity()), map_index_(map_index),
          charge_(element.getCharge())
    {
      setUniqueId(element.getUniqueId());
    }
    FeatureHandle(std::uint64_t map_index, const Peak2D& point, std::uint64_t element_id)
        : Peak2D(point), map_index_(map_index)
    {
      setUniqueId(element_id);
    }

    std::uint64_t getMapIndex() const { return map_index_; }
    void setMapIndex(std::uint64_t index) { map_index_ = index; }
    int getCharge() const { return charge_; }
    void setCharge(int charge) { charge_ = charge; }

    /// Order of the handles of a consensus feature: by map index, then unique id.
    struct IndexLess
    {
      bool operator()(const FeatureHandle& a, const FeatureHandle& b) const
      {
        return std::tie(a.map_index_, a.unique_id_) < std::tie(b.map_index_, b.unique_id_);
      }
    };

    bool operator==(const FeatureHandle& other) const = default;

  private:
    std::uint64_t map_index_ = 0;
    int charge_ = 0;
  };
}
