// Parameters and kernel set-up of GaussFilter; the smoothing itself is in the header.
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>

namespace Tarvex
{
  GaussFilter::GaussFilter() : DefaultParamHandler("GaussFilter")
  {
    defaults_.setValue("gaussian_width", 0.2,
                       "Width of the Gaussian kernel in position units (8 sigma: it reaches 4 sigma to each "
                       "side). Choose it about as wide as the peaks of the profile.");
    defaults_.setMinFloat("gaussian_width", 0.0);
    defaults_.setValue("ppm_tolerance", 10.0,
                       "With use_ppm_tolerance, the kernel width at position x is ppm_tolerance * x * 1e-5.");
    defaults_.setMinFloat("ppm_tolerance", 0.0);
    defaults_.setValue("use_ppm_tolerance", "false",
                       "Scale the kernel width with the position (m/z data) instead of using gaussian_width.");
    defaults_.setValidStrings("use_ppm_tolerance", {"true", "false"});
    // Comes last so that the defaults and their limits are all in place when they are taken over
    // as parameters.
    defaultsToParam_();
  }

  namespace
  {
    // 50 table values per sigma
    double tableSpacing(double width) { return width / 400.0; }
  }

  void GaussFilter::updateMembers_()
  {
    const double width = param_.getValue("gaussian_width");
    const double ppm_tolerance = param_.getValue("ppm_tolerance");
    // The flag is stored as text, so it is compared with "true" here.
    use_ppm_tolerance_ = param_.getValue("use_ppm_tolerance").toString() == "true";
    // The spacing follows gaussian_width even in ppm mode, where smoothProfile recomputes the
    // width for each point but keeps this spacing. The default width 0.2 gives a spacing of
    // 0.0005.
    spacing_ = tableSpacing(width);
    gauss_algo_.initialize(width, spacing_, ppm_tolerance, use_ppm_tolerance_);
  }

  bool GaussFilter::findUnusableParameter(const Param& parameters, String& name, String& reason)
  {
    const double width = parameters.getValue("gaussian_width");
    // Tests the spacing, not the width, because a tiny positive width can underflow to zero when
    // divided by 400. The negated comparison also catches NaN. It applies in both modes, since
    // updateMembers_ always builds a kernel from gaussian_width.
    if (!(tableSpacing(width) > 0.0))
    {
      name = "gaussian_width";
      reason = String::shortest(width) + " is not a positive width";
      return true;
    }
    const double ppm_tolerance = parameters.getValue("ppm_tolerance");
    // The tolerance matters only in ppm mode, where zero would make each kernel width zero.
    if (parameters.getValue("use_ppm_tolerance").toString() == "true" && !(ppm_tolerance > 0.0))
    {
      name = "ppm_tolerance";
      reason = String::shortest(ppm_tolerance) + " gives no kernel width with use_ppm_tolerance";
      return true;
    }
    return false;
  }
}
