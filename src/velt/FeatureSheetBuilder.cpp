// FeatureSheetBuilder: writes the peak table (CSV) of a feature map with the drift-spectra map it
// was found in.
#include <Tarvex/ANALYSIS/IMS/IMSPeakTable.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

using namespace Tarvex;

namespace
{
  // Command line front end of IMSPeakTable: it checks the options, loads and sorts the inputs and
  // leaves both the calculation and the writing of the table to that class.
  class FeatureSheetBuilder : public VELTBase
  {
  public:
    FeatureSheetBuilder()
        : VELTBase("FeatureSheetBuilder", "Creates a peak table for a given .featureXML file created by DriftPeakFinder",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in_feat", "<input-file>", "", "Input file.", true, false);
      setValidFormats_("in_feat", makeStringList("featureXML"), true);
      registerInputFile_("in_spec", "<input-file>", "", "Input file.", true, false);
      setValidFormats_("in_spec", makeStringList("mzML"), true);
      registerOutputFile_("out", "<output-file>", "", "Output csv file.", true, false);
      setValidFormats_("out", makeStringList("csv"), true);
      registerSubsection_("algorithm", "Peaktable algorithm section");
      addEmptyLine_();
    }

    ExitCodes main_(int, const char**) override
    {
      const String in_feat = getStringOption_("in_feat");
      const String in_spec = getStringOption_("in_spec");
      const String out = getStringOption_("out");
      const String separator = getParam_().getValue("algorithm:separator").toString();
      // Checked before any file is read, so that an unusable separator ends the run at once with
      // EXIT_BAD_PARAMETERS.
      if (!separatorOption_("algorithm:separator", IMSPeakTable::separatorText(separator))) return EXIT_BAD_PARAMETERS;

      FeatureMap features;
      FeatureXMLFile().load(in_feat, features);
      PeakMap map;
      MzMLFile mzml;
      mzml.setLogType(log_type_);
      mzml.load(in_spec, map);
      // The map is sorted and its ranges are brought up to date before the table is generated from
      // it.
      map.sortSpectra(true);
      map.updateRanges();

      IMSPeakTable table;
      // Only the parameters under "algorithm:" are handed on; the file options stay with the tool.
      table.setParameters(getParam_().copy("algorithm:", true));
      table.generatePeakTable(features, map, out);
      return EXIT_OK;
    }

  private:
    // Supplies the defaults for the "algorithm" section registered in declareOptions_. The section
    // name is ignored because no other subsection is registered, so a second one would need a case
    // of its own here.
    Param getSubsectionDefaults_(const String&) const override { return IMSPeakTable().getDefaults(); }
  };
}

int main(int argc, char** argv)
{
  FeatureSheetBuilder tool;
  return tool.main(argc, argv);
}
