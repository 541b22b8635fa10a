// ResponseCurveBuilder: fits one calibration curve per group from its intensities and the known
// concentrations of the calibration samples.
#include "ResponseCurveBuilderAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/TextFile.h>

#include <iostream>

using namespace Tarvex;

namespace
{
  // Goes into the exception for a samples file without lines, together with a fixed number, so the
  // location it reports does not move when the code around it does.
  constexpr const char* tool_source = "src/velt/ResponseCurveBuilder";

  // main_ runs in a fixed order: options, map, table, unique ids, samples, curves, output. The
  // output file is written last, so an exception in an earlier step leaves it unwritten.
  class ResponseCurveBuilder : public VELTBase
  {
  public:
    ResponseCurveBuilder()
        : VELTBase("ResponseCurveBuilder", "Reads a consensusXML with known Quantities to calculate calibration curves.",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "ConsensusXML with annotated quantities.", true, false, StringList());
      setValidFormats_("in", makeStringList("consensusXML"), true);
      registerOutputFile_("out", "<output-file>", "", "ConsensusXML with calibration curve data.", true, false);
      setValidFormats_("out", makeStringList("consensusXML"), true);
      registerInputFile_("samples", "<samples-file>", "",
                         "Textfile with sample files. If not given then order of provided known Concentration is supposed "
                         "to agree with the order of provided files. Ignored if table file is provided",
                         false, false, StringList());
      setValidFormats_("samples", makeStringList("txt"), true);
      registerInputFile_("table", "<csv-file>", "",
                         "Csv file containing the known Concentrations (required if not provided in consensusXML-file).",
                         false, false, StringList());
      setValidFormats_("table", makeStringList("csv"), true);
      registerStringOption_("type", "<calibration-type>", "polynomial", "The type of the calibration used.", false,
                            false);
      setValidStrings_("type", makeStringList("polynomial,piecewise_linear"));
      registerSubsection_("polynomial", "Parameter subsection for polynomial fit.");
      registerStringOption_("sep", "<String>", ",", "field separator for created file", false, false);
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      const String table = getStringOption_("table");
      // The samples file counts only beside a table.
      const String samples_file = table.empty() ? String() : getStringOption_("samples");
      const std::optional<char> separator = separatorOption_("sep", getStringOption_("sep"));
      // Without a usable separator the run ends here, before the input is loaded.
      if (!separator) return EXIT_BAD_PARAMETERS;
      separator_ = *separator;

      // Passed both to the table reader and to the curve fitting, so their complaints end up in
      // the same log, one line per call.
      const ResponseCurveBuilderAlgorithm::Warning warn = [](const String& line) { Log_warn << line << std::endl; };
      ConsensusMap map;
      ConsensusXMLFile().load(in, map);
      // The table names the groups by the ids they have in the file; afterwards every group
      // gets one of its own for the output.
      if (!table.empty()) ResponseCurveBuilderAlgorithm::readCalibrationTable(map, table, separator_, warn);
      // Renumbering before the table is read could change an id that the table names, and its row
      // would then fail as unknown. Changes are logged because the ids in the output can differ
      // from those in the sheet.
      for (const UniqueIdChange& change : map.resolveUniqueIdConflicts())
        warn("Warning: " + change.describe("Group", in));
      // Stays empty when no samples file counts; sampleOfMap then makes each map its own sample.
      StringList samples;
      if (!samples_file.empty())
      {
        samples = TextFile(samples_file, false, -1, false).lines();
        // An empty list means "no samples given" to sampleOfMap, so a samples file without lines
        // would silently pair each map with itself. It stops the run instead.
        if (samples.empty())
          throw Exception::MissingInformation(tool_source, 177, "<unknown>",
                                              "empty samples file empty: '" + samples_file + "'");
      }
      // The option accepts two values, so 0 stands for "polynomial".
      piecewise_linear_ = getStringOption_("type") == "piecewise_linear" ? 1 : 0;

      sample_of_map_ = ResponseCurveBuilderAlgorithm::sampleOfMap(map, samples, std::cout, samples_file);
      ConsensusMap calibrated;
      ResponseCurveBuilderAlgorithm::buildCalibrationCurves(map, calibrated, sample_of_map_, piecewise_linear_ == 1,
                                                            getParam_().copy("polynomial:", true), warn);
      // Having no curve at all is not an error: the output is still written, without groups, and
      // the tool returns EXIT_OK. The second condition keeps quiet about an input that had no
      // groups to begin with.
      if (calibrated.empty() && !map.empty())
        Log_warn << "Warning: no group of '" << in << "' has enough known concentrations for a curve" << std::endl;
      ConsensusXMLFile().store(out, calibrated);
      return EXIT_OK;
    }

  private:
    // The name is ignored because "polynomial" is the one subsection registered. Taking the
    // defaults from the curve class keeps the tool's options in step with the parameters the fit
    // accepts.
    Param getSubsectionDefaults_(const String&) const override
    {
      return IMSExternalCalibrationPolynomial().getParameters();
    }

    char separator_ = ',';
    int piecewise_linear_ = 0;
    // Map index to sample position; main_ fills it before the curves are built.
    IMSExternalCalibrationBase::SampleOfMap sample_of_map_;
  };
}

int main(int argc, char** argv)
{
  ResponseCurveBuilder tool;
  return tool.main(argc, argv);
}
