#pragma once

namespace Tarvex
{
  /// Common base of the factories kept in the SingletonRegistry, so that the registry can own
  /// factories of any product type.
  class FactoryBase
  {
  public:
    FactoryBase() = default;
    FactoryBase(const FactoryBase&) = delete;
    FactoryBase& operator=(const FactoryBase&) = delete;
    virtual ~FactoryBase();
  };
}
