// AbsoluteAmountEstimator: turns the intensities of an unknown sample's features into
// concentrations through the calibration curves of their groups.
#include "AbsoluteAmountEstimatorAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>

#include <iostream>

using namespace Tarvex;

namespace
{
  // Command-line shell around estimateConcentrations: it loads both maps, lets the algorithm
  // annotate the query map and stores that map.
  class AbsoluteAmountEstimator : public VELTBase
  {
  public:
    AbsoluteAmountEstimator()
        : VELTBase("AbsoluteAmountEstimator",
                   "Reads a consensusXML with calibration curves and a FeatureXML with unknown concetration to calculate "
                   "absolute abundances.",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "ConsensusXML with calibration curves.", true, false, StringList());
      setValidFormats_("in", makeStringList("consensusXML"), true);
      registerInputFile_("in_query", "<input-file>", "", "FeatureXML with features to be quantified.", true, false,
                         StringList());
      setValidFormats_("in_query", makeStringList("FeatureXML"), true);
      registerOutputFile_("out", "<output-file>", "", "FeatureXML with calculated absolute quantities.", true, false);
      setValidFormats_("out", makeStringList("FeatureXML"), true);
      // Leaving this option out means grouping by coordinates.
      registerStringOption_("group_type", "<feature-group-type>", "coords",
                            "The type of grouping used. Coordinates or annotation", false, false);
      setValidStrings_("group_type", makeStringList("coords,annotation"));
    }

    // The output is written last, so an exception during loading or estimation leaves no new
    // result file.
    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String in_query = getStringOption_("in_query");
      const String out = getStringOption_("out");
      // The registered strings allow just two values, so anything other than "annotation" means
      // "coords".
      group_by_annotation_ = getStringOption_("group_type") == "annotation" ? 1 : 0;

      ConsensusMap calibration;
      ConsensusXMLFile().load(in, calibration);
      FeatureMap query;
      FeatureXMLFile().load(in_query, query);

      // Changes `query` in place and leaves `calibration` untouched. Conversions are printed to
      // standard output and range warnings to standard error. An intensity outside a curve's range
      // is noted on the feature and does not make the tool fail.
      AbsoluteAmountEstimatorAlgorithm::estimateConcentrations(calibration, query, group_by_annotation_ == 1,
                                                               std::cout, std::cerr);
      // Stores the whole query map, including features that received no concentration.
      FeatureXMLFile().store(out, query);
      return EXIT_OK;
    }

  private:
    int group_by_annotation_ = 0;
  };
}

int main(int argc, char** argv)
{
  AbsoluteAmountEstimator tool;
  return tool.main(argc, argv);
}
