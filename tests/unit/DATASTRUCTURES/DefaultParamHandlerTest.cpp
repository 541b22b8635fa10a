#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>

#include <gtest/gtest.h>

using namespace Tarvex;

namespace
{
  /// A handler that caches two members and hands the section "fitter:" on unchecked.
  class Smoother : public DefaultParamHandler
  {
  public:
    Smoother() : DefaultParamHandler("Smoother")
    {
      defaults_.setValue("width", 0.2, "Kernel width.");
      defaults_.setMinFloat("width", 0.0);
      defaults_.setValue("mode", "gauss", "Kernel.");
      defaults_.setValidStrings("mode", {"gauss", "box"});
      defaults_.setValue("fitter:iterations", 10, "Iterations of the fitter.");
      subsections_.push_back("fitter");
      defaultsToParam_();
    }

    double width_ = -1.0;
    String mode_;
    int updates_ = 0;

  protected:
    void updateMembers_() override
    {
      width_ = param_.getValue("width");
      mode_ = param_.getValue("mode").toString();
      ++updates_;
    }
  };
}

TEST(DefaultParamHandler, DefaultsReachMembers)
{
  Smoother s;
  EXPECT_EQ(s.getName(), "Smoother");
  EXPECT_EQ(s.getParameters(), s.getDefaults());
  EXPECT_EQ(s.width_, 0.2);
  EXPECT_EQ(s.mode_, "gauss");
  EXPECT_EQ(s.updates_, 1);
}

TEST(DefaultParamHandler, SetParametersFillsChecksAndUpdates)
{
  Smoother s;
  Param p;
  p.setValue("mode", "box");
  p.setValue("width", 2);  // integer for a double parameter
  s.setParameters(p);
  EXPECT_EQ(s.mode_, "box");
  EXPECT_EQ(s.width_, 2.0);
  EXPECT_EQ(s.getParameters().getValue("width").valueType(), DataValue::DOUBLE_VALUE);
  // Order, descriptions and missing values come from the defaults.
  auto it = s.getParameters().begin();
  EXPECT_EQ(it->name, "width");
  EXPECT_EQ(s.getParameters().getDescription("mode"), "Kernel.");
  EXPECT_EQ(static_cast<int>(s.getParameters().getValue("fitter:iterations")), 10);

  // A value that breaks a restriction is refused and nothing changes.
  Param bad;
  bad.setValue("width", -1.0);
  EXPECT_THROW(s.setParameters(bad), Exception::InvalidParameter);
  bad.setValue("width", 1.0);
  bad.setValue("mode", "median");
  EXPECT_THROW(s.setParameters(bad), Exception::InvalidParameter);
  EXPECT_EQ(s.mode_, "box");
  EXPECT_EQ(s.updates_, 2);

  // Subsection parameters are not checked here (another handler owns them).
  Param nested;
  nested.setValue("fitter:iterations", "many");
  nested.setValue("fitter:extra", 1);
  EXPECT_NO_THROW(s.setParameters(nested));
  EXPECT_TRUE(s.getParameters().exists("fitter:extra"));
}
