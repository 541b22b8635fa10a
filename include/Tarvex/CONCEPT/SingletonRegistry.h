#pragma once

#include <Tarvex/CONCEPT/FactoryBase.h>
#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// The process-wide table of factories, keyed by a text (a factory's type name), so that every
  /// part of a program that asks for a factory of one type gets the same object. The registry
  /// owns the factories and deletes them at the end of the process. Safe to call from several
  /// threads.
  class SingletonRegistry
  {
  public:
    static bool isRegistered(const String& name);
    /// The factory registered under `name`; throws Exception::ElementNotFound when there is none.
    static FactoryBase* getFactory(const String& name);
    /// Takes ownership of `factory` under `name`. A name that is already taken keeps its factory
    /// and Exception::IllegalArgument is thrown (`factory` is then deleted).
    static void registerFactory(const String& name, FactoryBase* factory);
  };
}
