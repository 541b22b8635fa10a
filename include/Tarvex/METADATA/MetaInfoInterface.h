/*
 * Gives derived classes a key-value store held in a sorted map, so lookups take logarithmic time
 * and copies carry their own entries.
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/DataValue.h>

#include <map>
#include <memory>

namespace Tarvex
{
  /// Meta values of an object: typed values under text keys, kept in key order.
  class MetaInfoInterface
  {
  public:
    MetaInfoInterface() = default;
    MetaInfoInterface(const MetaInfoInterface&) = default;
    MetaInfoInterface& operator=(const MetaInfoInterface&) = default;
    // Declaring the destructor would suppress implicit moves. With noexcept, a std::vector of such
    // objects can move them when it grows instead of copying.
    MetaInfoInterface(MetaInfoInterface&&) noexcept = default;
    MetaInfoInterface& operator=(MetaInfoInterface&&) noexcept = default;
    virtual ~MetaInfoInterface() = default;

    /// The value under `key`, or DataValue::EMPTY (or `default_value`) when there is none.
    const DataValue& getMetaValue(const String& key) const;
    // Returns by value, since a reference to a temporary default would dangle.
    DataValue getMetaValue(const String& key, const DataValue& default_value) const;
    // Overwrites an existing value under the same key.
    void setMetaValue(const String& key, const DataValue& value) { meta_[key] = value; }
    bool metaValueExists(const String& key) const { return meta_.count(key) > 0; }
    void removeMetaValue(const String& key) { meta_.erase(key); }
    void getKeys(std::vector<String>& keys) const;
    bool isMetaEmpty() const { return meta_.empty(); }
    void clearMetaInfo() { meta_.clear(); }
    const std::map<String, DataValue>& metaValues() const { return meta_; }

    // Not virtual: comparing through base references looks at meta values alone, whatever the
    // derived types hold.
    bool operator==(const MetaInfoInterface& other) const { return meta_ == other.meta_; }
    bool operator!=(const MetaInfoInterface& other) const { return !(*this == other); }

  private:
    std::map<String, DataValue> meta_;
  };
}
