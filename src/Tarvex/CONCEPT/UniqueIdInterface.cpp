/*
 * Gives an object its unique id, drawn at random or derived from a text through UniqueIdGenerator.
 */
#include <Tarvex/CONCEPT/UniqueIdInterface.h>

#include <Tarvex/CONCEPT/UniqueIdGenerator.h>

namespace Tarvex
{
  std::uint64_t UniqueIdInterface::setUniqueId()
  {
    unique_id_ = UniqueIdGenerator::getUniqueId();
    return unique_id_;
  }

  void UniqueIdInterface::setUniqueId(const String& text) { unique_id_ = UniqueIdGenerator::idFromText(text); }

  // An existing valid id is kept; true tells the caller that a new one was assigned.
  bool UniqueIdInterface::ensureUniqueId()
  {
    if (hasValidUniqueId()) return false;
    setUniqueId();
    return true;
  }
}
