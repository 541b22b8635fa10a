// BaselineSubtractor: removes a median baseline per spectrum ("DT") or per drift position ("RT").
#include "BaselineSubtractorAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MzMLFile.h>

using namespace Tarvex;

namespace
{
  // Holds only the option handling and file access; the arithmetic is in
  // BaselineSubtractorAlgorithm, which changes the loaded map in place.
  class BaselineSubtractor : public VELTBase
  {
  public:
    BaselineSubtractor()
        : VELTBase("BaselineSubtractor",
                   "Subtracts the median intensity from all peaks in the same spectrum or along RT for all peaks with "
                   "the same drift time.",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "Input file.", true, false);
      setValidFormats_("in", makeStringList("mzML"));
      registerOutputFile_("out", "<output-file>", "", "Output file.", true, false);
      setValidFormats_("out", makeStringList("mzML"));
      registerStringOption_("filter_dim", "dimension", "DT", "The dimension in which the filtering is applied.", false,
                            false);
      // Limiting the option to these two texts lets main_ treat everything other than "DT" as
      // "RT".
      setValidStrings_("filter_dim", makeStringList("DT,RT"));
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      const bool per_spectrum = getStringOption_("filter_dim") == "DT";

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      file.load(in, map);

      // An empty map is not an error: it skips the filter but still gets its processing entry and
      // is stored.
      if (!map.empty())
      {
        String problem;
        if (per_spectrum)
        {
          BaselineSubtractorAlgorithm::subtractSpectrumMedians(map);
        }
        else if (!BaselineSubtractorAlgorithm::subtractPositionMedians(map, problem))
        {
          // Position medians may already have been subtracted at lower peak indices when this
          // fails. Returning here keeps such a half-processed map from being stored. The spectrum
          // variant has no failure result, as it needs no common positions.
          return fail_(EXIT_UNUSABLE_INPUT, problem);
        }
      }

      addDataProcessing_(map, getProcessingInfo_(DataProcessing::DATA_PROCESSING));
      file.store(out, map);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  BaselineSubtractor tool;
  return tool.main(argc, argv);
}
