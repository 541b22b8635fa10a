// MobilityUnitSwitch: converts the drift axis of an IMS map to another mobility unit.
#include <Tarvex/ANALYSIS/IMS/IMSDriftConversion.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MzMLFile.h>

using namespace Tarvex;

namespace
{
  class MobilityUnitSwitch : public VELTBase
  {
  public:
    MobilityUnitSwitch()
        : VELTBase("MobilityUnitSwitch", "Convert drift dimension of spectra between different mobility units.", false,
                   true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "The binary input files.", true, false);
      registerOutputFile_("out", "<output-file>", "", "The mzML file containing the IMS spectra.", true, false);
      setValidFormats_("out", makeStringList("mzML"));
      registerStringOption_("target_unit", "<unit>", "inverse_mobility", "Unit of IMS drift parameter.", false, false);
      // The default given above has to stay in this list, and each entry has to be a value that
      // IMSDriftConversion accepts, because main_ passes the chosen text on unchanged.
      setValidStrings_("target_unit",
                       makeStringList("raw,inverse_mobility,inverse_reduced_mobility,corrected_inverse_reduced_mobility"));
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      file.load(in, map);
      // Leaving here means that an input without spectra ends the run before the store call, so no
      // output is written for it.
      if (map.empty())
      {
        return fail_(EXIT_UNUSABLE_INPUT, "The loaded file is empty.", FailureChannel::WARNING);
      }

      IMSDriftConversion conversion;
      // Starting from the converter's complete defaults and replacing one entry keeps every other
      // setting at the converter's own value.
      Param parameters = conversion.getDefaults();
      parameters.setValue("target_unit", getStringOption_("target_unit"), "", StringList());
      conversion.setParameters(parameters);
      // The conversion works on the map in place, so the parameters must be set before this call
      // and the store below must come after it.
      conversion.transform(map);

      file.store(out, map);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  MobilityUnitSwitch tool;
  return tool.main(argc, argv);
}
