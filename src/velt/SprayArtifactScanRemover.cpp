// SprayArtifactScanRemover: removes droplet artifacts found on scan-to-scan intensity changes.
#include "SprayArtifactScanRemoverAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <iostream>

using namespace Tarvex;

namespace
{
  // Reads the options into the algorithm's settings, then loads, edits and stores one map. No
  // exception is caught here, so a failure in any step leaves main_ before the later ones run.
  class SprayArtifactScanRemover : public VELTBase
  {
  public:
    SprayArtifactScanRemover()
        : VELTBase("SprayArtifactScanRemover", "Detects and removes droplet artifacts.", false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "The input file.", true, false);
      setValidFormats_("in", makeStringList("mzML"));
      registerOutputFile_("out", "<output-file>", "", "The mzML file containing the IMS spectra.", true, false);
      setValidFormats_("out", makeStringList("mzML"));
      addEmptyLine_();
      registerDoubleOption_("max_fwhm", "<double>", 0.1, "Maximum fwhm of droplet peaks.", false, false);
      // An absolute intensity, passed on unchanged, unlike the variation below, which is relative.
      registerDoubleOption_("min_height", "<double>", 50.0,
                            "Min intensity of droplet peak to be considered (after baseline removal).", false, false);
      // Entered as a percentage and converted in main_, so the default of 20 reaches the settings
      // as 0.2. Code that fills the settings directly has to supply the fraction.
      registerDoubleOption_("max_perc_var", "<double>", 20.0,
                            "Maximum allowed percentage of droplet height difference between consecutive scans", false,
                            false);
      registerIntOption_("max_scans", "<INT>", 20, "Maximum number of scans a droplet can appear in.", false, false);
    }

    ExitCodes main_(int, const char**) override
    {
      SprayArtifactScanRemoverAlgorithm::Settings settings;
      settings.fwhm_limit = getDoubleOption_("max_fwhm");
      settings.min_height = getDoubleOption_("min_height");
      // Dividing by the floating-point 100.0 keeps fractions of a percent: 12.5 becomes 0.125.
      settings.max_variation = getDoubleOption_("max_perc_var") / 100.0;
      settings.max_scans = getIntOption_("max_scans");

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      file.load(getStringOption_("in"), map);
      // The algorithm object lives only for this statement and writes to std::cout. The map handed
      // to it is the one stored next, so this call has to stay between load and store.
      SprayArtifactScanRemoverAlgorithm(settings, std::cout).removeDroplets(map);
      file.store(getStringOption_("out"), map);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  SprayArtifactScanRemover tool;
  return tool.main(argc, argv);
}
