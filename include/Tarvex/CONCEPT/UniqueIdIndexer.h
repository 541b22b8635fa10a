#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/UniqueIdInterface.h>

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

namespace Tarvex
{
  /// An element whose repeated unique id UniqueIdIndexer::resolveUniqueIdConflicts replaced.
  struct UniqueIdChange
  {
    std::size_t index;
    std::uint64_t old_id;
    std::uint64_t new_id;

    /// "<element> #<index> of '<file>' repeats the unique id <old>; it gets the new id <new>."
    /// (without the file when `file` is empty).
    String describe(const String& element, const String& file) const
    {
      const String where = file.empty() ? String() : String(" of '" + file + "'");
      return element + " #" + String(static_cast<unsigned long long>(index)) + where + " repeats the unique id " +
             String(static_cast<unsigned long long>(old_id)) + "; it gets the new id " +
             String(static_cast<unsigned long long>(new_id)) + ".";
    }
  };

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

    /// Makes every id name one element, as lookups and the handles of groupings need: an
    /// element without a valid id gets a fresh one, and so does every element whose id an
    /// earlier element holds already (the first keeps it). Returns the replaced repeats in
    /// element order, for the caller to report; missing ids are only filled in.
    std::vector<UniqueIdChange> resolveUniqueIdConflicts()
    {
      RandomAccessContainer& container = static_cast<RandomAccessContainer&>(*this);
      std::unordered_set<std::uint64_t> taken;
      taken.reserve(container.size());
      for (size_type i = 0; i < container.size(); ++i)
        if (UniqueIdInterface::isValid(container[i].getUniqueId())) taken.insert(container[i].getUniqueId());

      std::unordered_set<std::uint64_t> seen;
      seen.reserve(taken.size());
      std::vector<UniqueIdChange> repeats;
      for (size_type i = 0; i < container.size(); ++i)
      {
        auto& element = container[i];
        const std::uint64_t id = element.getUniqueId();
        if (UniqueIdInterface::isValid(id) && seen.insert(id).second) continue;
        // A fresh id must not be one that a later element still holds.
        while (!UniqueIdInterface::isValid(element.getUniqueId()) || taken.count(element.getUniqueId()) != 0)
          element.setUniqueId();
        taken.insert(element.getUniqueId());
        seen.insert(element.getUniqueId());
        if (UniqueIdInterface::isValid(id)) repeats.push_back({i, id, element.getUniqueId()});
      }
      uniqueid_to_index_.clear();
      return repeats;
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
