// LabelGroupMerger: groups the features of several maps that carry the same label.
#include <Tarvex/ANALYSIS/IMS/IMSFeatureGroupingAlgorithmAnnotation.h>
#include <Tarvex/APPLICATIONS/VELTFeatureLinkerBase.h>

using namespace Tarvex;

namespace
{
  // The class contributes just the grouping algorithm and its parameter defaults; the rest of the
  // run goes through the inherited linkInputs_.
  class LabelGroupMerger : public VELTFeatureLinkerBase
  {
  public:
    LabelGroupMerger()
        : VELTFeatureLinkerBase("LabelGroupMerger",
                                "Groups corresponding isotope-labeled features in a feature map according to annotations.")
    {
    }

  protected:
    void declareOptions_() override
    {
      VELTFeatureLinkerBase::declareOptions_();
      registerSubsection_("algorithm", "Algorithm parameters section");
    }

    ExitCodes main_(int, const char**) override
    {
      IMSFeatureGroupingAlgorithmAnnotation algorithm;
      return linkInputs_(algorithm);
    }

  private:
    // The section name is ignored because "algorithm" is the one subsection this class registers.
    // The defaults come from a temporary of the same type that main_ runs, so both start from one
    // parameter set.
    Param getSubsectionDefaults_(const String&) const override
    {
      return IMSFeatureGroupingAlgorithmAnnotation().getParameters();
    }
  };
}

int main(int argc, char** argv)
{
  LabelGroupMerger tool;
  return tool.main(argc, argv);
}
