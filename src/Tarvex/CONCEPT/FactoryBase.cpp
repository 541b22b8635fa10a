/*
 * Defines the destructor that runs when SingletonRegistry's owning pointers delete a factory.
 */
#include <Tarvex/CONCEPT/FactoryBase.h>

namespace Tarvex
{
  FactoryBase::~FactoryBase() = default;
}
