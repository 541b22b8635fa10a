/*
 * Keeps one process-wide table that maps names to factories and owns them. Registration, lookup
 * and the existence test each hold the table's mutex. A name can be registered once, and no entry
 * is removed or replaced, so a pointer from getFactory stays usable until the table is destroyed
 * at program exit.
 */
#include <Tarvex/CONCEPT/SingletonRegistry.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <map>
#include <memory>
#include <mutex>

namespace Tarvex
{
  namespace
  {
    struct Registry
    {
      std::mutex mutex;
      std::map<String, std::unique_ptr<FactoryBase>> factories;
    };

    Registry& registry()
    {
      // A local static is built on first use, so registration also works during the static
      // initialisation of other files.
      static Registry instance;
      return instance;
    }
  }

  bool SingletonRegistry::isRegistered(const String& name)
  {
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    return table.factories.count(name) != 0;
  }

  FactoryBase* SingletonRegistry::getFactory(const String& name)
  {
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    auto found = table.factories.find(name);
    if (found == table.factories.end())
    {
      throw Exception::ElementNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "no factory is registered under '" + name + "'");
    }
    return found->second.get();
  }

  void SingletonRegistry::registerFactory(const String& name, FactoryBase* factory)
  {
    // Ownership is taken before anything can throw. With a duplicate name the new factory is
    // therefore deleted, and the caller must not use its pointer afterwards.
    std::unique_ptr<FactoryBase> owned(factory);
    Registry& table = registry();
    std::lock_guard lock(table.mutex);
    if (!table.factories.emplace(name, std::move(owned)).second)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "a factory is already registered under '" + name + "'");
    }
  }
}
