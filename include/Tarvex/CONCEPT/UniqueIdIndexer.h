#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/UniqueIdInterface.h>

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace Tarvex
{
  /// Finds an element of a random-access container (the derived class: FeatureMap,
  /// ConsensusMap) by its unique id. The index is a cache, rebuilt on demand when a lookup
  /// misses or finds a stale entry.
  template <typename RandomAccessContainer>
  class UniqueIdIndexer
  {
  public:
    using size_type = std::size_t;

    /// The result of a lookup for an id that no element holds.
    static constexpr size_type NOT_FOUND = std::numeric_limits<size_type>::max();

    /// The index of the element holding `id`, or NOT_FOUND (all bits set). A missing or stale
    /// entry makes one rebuild (which throws Exception::Postcondition on duplicate ids).
    size_type indexOfUniqueId(std::uint64_t id) const
    {
      auto found = uniqueid_to_index_.find(id);
      if (found != uniqueid_to_index_.end() && found->second < container_().size() &&
          container_()[found->second].getUniqueId() == id)
      {
        return found->second;
      }
      rebuildUniqueIdIndex();
      found = uniqueid_to_index_.find(id);
      return found == uniqueid_to_index_.end() ? NOT_FOUND : found->second;
    }

    /// Maps every valid id of the container to the index of its element. Two elements with
    /// one valid id throw Exception::Postcondition (the index then names the later one).
    void rebuildUniqueIdIndex() const
    {
      const RandomAccessContainer& container = container_();
      uniqueid_to_index_.clear();
      size_type valid = 0;
      for (size_type i = 0; i < container.size(); ++i)
      {
        const std::uint64_t id = container[i].getUniqueId();
        if (!UniqueIdInterface::isValid(id)) continue;
        uniqueid_to_index_[id] = i;
        ++valid;
      }
      if (valid != uniqueid_to_index_.size())
      {
        throw Exception::Postcondition(
            "CONCEPT/UniqueIdIndexer", __LINE__, "<unknown>",
            "Duplicate valid unique ids detected!   RandomAccessContainer has size()==" +
                String(static_cast<unsigned long long>(container.size())) + ", num_valid_unique_id==" +
                String(static_cast<unsigned long long>(valid)) + ", uniqueid_to_index_.size()==" +
                String(static_cast<unsigned long long>(uniqueid_to_index_.size())));
      }
    }

  protected:
    UniqueIdIndexer() = default;
    UniqueIdIndexer(const UniqueIdIndexer&) = default;
    UniqueIdIndexer& operator=(const UniqueIdIndexer&) = default;
    UniqueIdIndexer(UniqueIdIndexer&&) noexcept = default;
    UniqueIdIndexer& operator=(UniqueIdIndexer&&) noexcept = default;
    ~UniqueIdIndexer() = default;

    mutable boost::unordered_map<std::uint64_t, size_type> uniqueid_to_index_;

  private:
    const RandomAccessContainer& container_() const { return static_cast<const RandomAccessContainer&>(*this); }
  };
}
