/*
 * Looks up named metadata values in meta_; a missing key yields a fallback and adds no entry.
 */
#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  const DataValue& MetaInfoInterface::getMetaValue(const String& key) const
  {
    auto it = meta_.find(key);
    return it == meta_.end() ? DataValue::EMPTY : it->second;
  }

  // Returns a copy, since default_value may be a temporary that ends with the calling expression.
  DataValue MetaInfoInterface::getMetaValue(const String& key, const DataValue& default_value) const
  {
    auto it = meta_.find(key);
    return it == meta_.end() ? default_value : it->second;
  }

  void MetaInfoInterface::getKeys(std::vector<String>& keys) const
  {
    keys.clear();
    for (const auto& entry : meta_) keys.push_back(entry.first);
  }
}
