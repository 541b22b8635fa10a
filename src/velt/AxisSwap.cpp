// AxisSwap: exchanges the RT and drift axes of an IMS map.
#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MzMLFile.h>

using namespace Tarvex;

namespace
{
  // main_ changes the map in memory and stores it as its last step, so a map that cannot be
  // transposed ends the run before `out` is stored.
  class AxisSwap : public VELTBase
  {
  public:
    AxisSwap()
        : VELTBase("AxisSwap", "Transposes a 2D Experiment, i.e. exchanges the dimensions RT <-> drift.", false, true,
                   true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "Input file.", true, false);
      setValidFormats_("in", makeStringList("mzML"));
      registerOutputFile_("out", "<output-file>", "", "Output file.", true, false);
      setValidFormats_("out", makeStringList("mzML"));
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      file.load(in, map);
      try
      {
        // Works in place: a point at RT 10 and drift time 3 ends up at RT 3 and drift time 10.
        // Only the transposition sits inside the try, so errors from loading or storing are not
        // reported as an axis problem.
        IMSTranspose::transpose(map);
      }
      catch (const IMSTranspose::NotTransposable& e)
      {
        return fail_(EXIT_UNUSABLE_INPUT, "Error: the axes of '" + in + "' cannot be exchanged: " + e.what() + ".");
      }
      // Has to come before the store, or the written file would lack the record of this step.
      addDataProcessing_(map, getProcessingInfo_(DataProcessing::DATA_PROCESSING));
      file.store(out, map);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  AxisSwap tool;
  return tool.main(argc, argv);
}
