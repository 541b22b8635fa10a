// Parameters of LinearResampler; the rastering itself is in the header.
#include <Tarvex/TRANSFORMATIONS/LinearResampler.h>

namespace Tarvex
{
  LinearResampler::LinearResampler() : DefaultParamHandler("LinearResampler")
  {
    defaults_.setValue("spacing", 0.05, "Spacing of the resampled output grid, in position units.");
    defaultsToParam_();
  }

  void LinearResampler::updateMembers_()
  {
    const double spacing = param_.getValue("spacing");
    checkSpacing_(spacing);
    spacing_ = spacing;
  }
}
