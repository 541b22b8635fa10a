#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/FactoryBase.h>
#include <Tarvex/CONCEPT/SingletonRegistry.h>

#include <map>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace Tarvex
{
  /// Makes objects of the classes derived from `FactoryProduct` by name.
  ///
  /// One factory exists per product type and process: the first instance() looks for it in the
  /// SingletonRegistry under the factory's type name, so that code compiled into different
  /// libraries shares it, and otherwise registers a new one and lets
  /// FactoryProduct::registerChildren() add the known products.
  template <typename FactoryProduct>
  class Factory : public FactoryBase
  {
  public:
    /// Makes a new product; the caller owns it.
    using Creator = FactoryProduct* (*)();

    ~Factory() override { products_.clear(); }

    static Factory& instance()
    {
      // Recursive: registerChildren() registers its products through instance().
      static std::recursive_mutex mutex;
      std::lock_guard lock(mutex);
      if (!instance_)
      {
        const String name = typeid(Factory).name();
        if (SingletonRegistry::isRegistered(name))
        {
          instance_ = static_cast<Factory*>(SingletonRegistry::getFactory(name));
        }
        else
        {
          instance_ = new Factory();
          SingletonRegistry::registerFactory(name, instance_);
          FactoryProduct::registerChildren();
        }
      }
      return *instance_;
    }

    /// A new object of the product `name` (exact match); the caller deletes it. An unknown name
    /// throws Exception::InvalidValue naming it.
    static FactoryProduct* create(const String& name)
    {
      const ProductMap& products = instance().products_;
      auto found = products.find(name);
      if (found == products.end())
      {
        throw Exception::InvalidValue("CONCEPT/Factory", 121, "<unknown>", "This FactoryProduct is not registered!",
                                      name);
      }
      return found->second();
    }

    /// Adds (or replaces) the product `name`.
    static void registerProduct(const String& name, Creator creator) { instance().products_[name] = creator; }

    static bool isRegistered(const String& name) { return instance().products_.count(name) != 0; }

    /// The names of all products, in order.
    static std::vector<String> registeredProducts()
    {
      std::vector<String> names;
      for (const auto& product : instance().products_) names.push_back(product.first);
      return names;
    }

  private:
    using ProductMap = std::map<String, Creator>;

    Factory() = default;

    ProductMap products_;
    static inline Factory* instance_ = nullptr;
  };
}
