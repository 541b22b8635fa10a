// DriftRawIngest: imports an IMS instrument's .dat or .csv raw file, records the measurement
// conditions, subtracts the baseline and stores the map as mzML.

#include "DriftRawIngestAlgorithm.h"

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/IMSCsvFile.h>
#include <Tarvex/FORMAT/IMSDatFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <iostream>

using namespace Tarvex;

// The map is the only state passed between the steps: the options go into it as meta values, a
// loader adds the spectra, the baseline is worked out and subtracted, and the result is stored.
// Each step relies on the one before.
class DriftRawIngest : public VELTBase
{
public:
  DriftRawIngest()
      : VELTBase("DriftRawIngest", "Reads a binary file from an IMS machine and exports the data as mzML.",
                 false, true, true, "")
  {
  }

protected:
  void declareOptions_() override
  {
    registerInputFile_("in", "<input-file(.dat|.csv)>", "", "The binary input files.", true, false, StringList());
    registerOutputFile_("out", "<output-file>", "", "The mzML file containing the IMS spectra.", true, false);
    setValidFormats_("out", makeStringList("mzML", ','), true);
    registerDoubleOption_("U", "<potential difference [V]>", 0.0, "potential difference [V]", false, false);
    registerDoubleOption_("L", "<drift tube length [cm]>", 5.0, "drift tube length [cm]", false, false);
    registerDoubleOption_("T", "<temperature [K]>", 273.15, "temperature [K]", false, false);
    registerDoubleOption_("P", "<pressure [mbar]>", 1013.25, "pressure[mbar]", false, false);
    registerDoubleOption_("Z", "<correction>", 1.0, "IMS-Unit correction factor.", false, false);
    // The default 0.0 stands for "not specified": determineBaseline calculates a value when it
    // finds exactly 0, so passing 0 also gives the calculated baseline.
    registerDoubleOption_("B", "<baseline>", 0.0, "Manual baseline. Will be calculated if not specified. ", false, false);
    registerStringOption_("unit", "<unit>", "V", "intensity unit in input file. Intensities will be converted to mV", false, false);
    setValidStrings_("unit", makeStringList("V,mV", ','));
    registerDoubleOption_("D", "<dead time [sec]>", 0.0, "Dead time of HPLC [sec]", false, false);
  }

  ExitCodes main_(int, const char**) override
  {
    const String in = getStringOption_("in");
    const String out = getStringOption_("out");
    std::cout << "input file: " << in << std::endl;
    std::cout << "outpue file: " << out << std::endl;

    PeakMap map;
    // Must run before determineBaseline, which reads the manual baseline from the map's meta
    // values and not from the options.
    setConditions_(map);

    // The comparison is exact and includes the dot, so "run.DAT" and a name without an extension
    // both end in the last branch.
    const String extension = DriftRawIngestAlgorithm::fileExtension(in);
    // Describes the expected file content and is used only in the error message for a file that
    // gave no peaks.
    String layout;
    if (extension == ".dat")
    {
      IMSDatFile::load(in, map, std::cout);
      layout = IMSDatFile::layout;
      const double dead_time = getDoubleOption_("D");
      if (dead_time > 0.0) layout += " stamped at or after the dead time of " + String(dead_time) + " s";
    }
    else if (extension == ".csv")
    {
      IMSCsvFile::load(in, map, std::cout);
      layout = IMSCsvFile::layout;
    }
    else
    {
      return fail_(UNKNOWN_EXTENSION, "Unknown file extension: " + extension, FailureChannel::NOTE);
    }
    // An empty map would pass every later step as a measurement without signal.
    if (!DriftRawIngestAlgorithm::holdsPeaks(map))
    {
      return fail_(EXIT_UNEXPECTED_EXCEPTION,
                   "Error: no spectrum could be read from '" + in + "': a " + extension + " file must hold " + layout);
    }

    // Works on the intensities as loaded, so it must come before the subtraction. With a baseline
    // of 3, intensities 2 and 10 then become 0 and 7.
    const double baseline = DriftRawIngestAlgorithm::determineBaseline(map);
    std::cout << "setting baseline: " << baseline << std::endl;
    DriftRawIngestAlgorithm::subtractBaseline(map, baseline);

    // Added before the store, so that the written mzML records the conversion.
    addDataProcessing_(map, getProcessingInfo_(DataProcessing::CONVERSION_MZML));
    MzMLFile file;
    file.setLogType(log_type_);
    file.store(out, map);
    return EXIT_OK;
  }

private:
  // The process status of an input that is neither .dat nor .csv.
  static constexpr ExitCodes UNKNOWN_EXTENSION = static_cast<ExitCodes>(1);

  // The keys come from the dictionary that DriftPeakFinder also uses when it copies conditions to
  // its features. A map-level value left out here would make that copy fail, whereas the dead time
  // may be missing there.
  void setConditions_(PeakMap& map)
  {
    const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
    map.setMetaValue(dictionary.potentialDifference().key, getDoubleOption_("U"));
    map.setMetaValue(dictionary.driftTubeLength().key, getDoubleOption_("L"));
    map.setMetaValue(dictionary.temperature().key, getDoubleOption_("T"));
    map.setMetaValue(dictionary.pressure().key, getDoubleOption_("P"));
    map.setMetaValue(dictionary.correctionFactor().key, getDoubleOption_("Z"));
    map.setMetaValue(MetaValueKeys::baseline, getDoubleOption_("B"));
    // A fixed value, unlike the other conditions, which come from the options.
    map.setMetaValue(dictionary.driftUnit().key, "raw");
    map.setMetaValue(MetaValueKeys::intensity_unit, getStringOption_("unit"));
    map.setMetaValue(dictionary.deadTime().key, getDoubleOption_("D"));
  }
};

int main(int argc, const char** argv)
{
  DriftRawIngest tool;
  return tool.main(argc, argv);
}
