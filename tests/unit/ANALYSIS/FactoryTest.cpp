// The process-wide fitter factory and the registry that shares it.
#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>
#include <Tarvex/CONCEPT/Factory.h>

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace Tarvex;

TEST(Factory, MakesTheRegisteredFittersByName)
{
  // Vector equality covers the order and the count, so a further registered fitter makes this
  // fail.
  const std::vector<String> products = Factory<Fitter1D>::registeredProducts();
  EXPECT_EQ(products, (std::vector<String>{"BiGaussFitter1D", "EmgFitter1D"}));

  std::unique_ptr<Fitter1D> emg(Factory<Fitter1D>::create("EmgFitter1D"));
  std::unique_ptr<Fitter1D> bigauss(Factory<Fitter1D>::create("BiGaussFitter1D"));
  EXPECT_NE(dynamic_cast<EmgFitter1D*>(emg.get()), nullptr);
  EXPECT_NE(dynamic_cast<BiGaussFitter1D*>(bigauss.get()), nullptr);
  // The first object is still alive, so equal addresses could only mean that the factory handed
  // out the same object twice.
  std::unique_ptr<Fitter1D> another(Factory<Fitter1D>::create("EmgFitter1D"));
  EXPECT_NE(emg.get(), another.get());
}

TEST(Factory, IsOneInstanceKeptInTheRegistry)
{
  Factory<Fitter1D>& factory = Factory<Fitter1D>::instance();
  EXPECT_EQ(&factory, &Factory<Fitter1D>::instance());
  // The registry files the factory under the type name from typeid, so the test must build its key
  // the same way.
  const String name = typeid(Factory<Fitter1D>).name();
  ASSERT_TRUE(SingletonRegistry::isRegistered(name));
  EXPECT_EQ(SingletonRegistry::getFactory(name), &factory);
  EXPECT_THROW(SingletonRegistry::registerFactory(name, nullptr), Exception::IllegalArgument);
  EXPECT_THROW(SingletonRegistry::getFactory("no such factory"), Exception::ElementNotFound);
}

TEST(Factory, UnknownNameThrowsInvalidValue)
{
  // The second name differs from a registered one only in case, so the lookup must be
  // case-sensitive.
  for (const char* name : {"GaussFitter1D", "emgfitter1d", ""})
  {
    try
    {
      // Ownership of a created product passes to the caller; the delete matters only if the
      // expected exception does not come.
      delete Factory<Fitter1D>::create(name);
      ADD_FAILURE() << "no exception for '" << name << "'";
    }
    catch (const Exception::InvalidValue& e)
    {
      EXPECT_STREQ(e.getFile(), "CONCEPT/Factory");
      EXPECT_EQ(e.getLine(), 121);
      EXPECT_STREQ(e.getFunction(), "<unknown>");
      EXPECT_EQ(e.getValue(), name);
      EXPECT_NE(std::string(e.what()).find("This FactoryProduct is not registered!"), std::string::npos);
    }
  }
}
