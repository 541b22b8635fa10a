// ResponseSheetWriter: writes the calibration sheet of a grouped consensus map, for the user to
// complete with the known concentrations.
#include "ResponseSheetWriterAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>

using namespace Tarvex;

namespace
{
  // Builds the whole sheet in memory and stores it at the end.
  class ResponseSheetWriter : public VELTBase
  {
  public:
    ResponseSheetWriter()
        : VELTBase("ResponseSheetWriter",
                   "Reads a consensusXML to be used for calculating calibration curves and writes a csv file for adding "
                   "information (known concentrations, labels).",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "ConsensusXML with calculated intensities.", true, false,
                         StringList());
      setValidFormats_("in", makeStringList("consensusXML"), true);
      registerOutputFile_("out", "<output-file>", "", "csv file for inspection/modification in external tool.", true,
                          false);
      setValidFormats_("out", makeStringList("csv"), true);
      registerStringOption_("sep", "<String>", ",", "field separator for created file", false, false);
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      const std::optional<char> separator = separatorOption_("sep", getStringOption_("sep"));
      if (!separator) return EXIT_BAD_PARAMETERS;
      // The curve builder must be given the same separator to split this sheet into its fields
      // again; both tools default to a comma.
      separator_ = *separator;

      ConsensusMap map;
      ConsensusXMLFile().load(in, map);
      CsvFile sheet(separator_, true);
      try
      {
        // Throws InvalidValue when a map index does not fit the file descriptions. That is a fault
        // of the input, so it becomes EXIT_UNUSABLE_INPUT with the input's name, and `out` is not
        // written.
        ResponseSheetWriterAlgorithm::writeCalibrationSheet(map, sheet, nan_text_);
      }
      catch (const Exception::InvalidValue& e)
      {
        return fail_(EXIT_UNUSABLE_INPUT, "Error: " + in + ": " + e.what());
      }
      sheet.store(out);
      return EXIT_OK;
    }

  private:
    char separator_ = ',';
    // Has to stay the text that the curve builder's table reader skips as "not known". With
    // another word, each cell left unfilled in a concentration row would cause a warning there.
    const String nan_text_ = "NaN";
  };
}

int main(int argc, char** argv)
{
  ResponseSheetWriter tool;
  return tool.main(argc, argv);
}
