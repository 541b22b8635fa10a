// SprayArtifactRemover: removes droplet artifacts that lack support in the neighbouring scans.
#include "SprayArtifactRemoverAlgorithm.h"

#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <iostream>

using namespace Tarvex;

namespace
{
  // Maps the command line to SprayArtifactRemoverAlgorithm::Settings. Defaults are given here and
  // in that struct, so a change to one needs the same change in the other to keep both uses alike.
  class SprayArtifactRemover : public VELTBase
  {
  public:
    SprayArtifactRemover()
        : VELTBase("SprayArtifactRemover", "Detects and removes droplet artifacts.", false, true, true, "")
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
      // The flag is stored inverted, as use_cwt_picker. It also decides where peak bounds come
      // from and whether a width test on the raw points is made.
      registerFlag_("use_HiRes_pp", "Use PeakPickerHiRes instead of PeakPickerCWT", false);
      // Used in three places: twice this value is the filter element for the tested intensities
      // (0.06 by default), the CWT picker takes it as peak width, and it scales the maximum width.
      registerDoubleOption_("fwhm", "<double>", 0.03, "Expected fwhm of droplet peaks.", false, true);
      // With the defaults the limit is 3.0 * 0.03 = 0.09.
      registerDoubleOption_("fwhm_upper_bound_factor", "<double>", 3.0,
                            "Maximum fwhm to be considered for droplet peaks is fwhm_upper_bound_factor * fwhm.", false,
                            true);
      registerDoubleOption_("struc_elem_length", "<double>", 0.5,
                            "Structured element length for tophat filter. Should be larger than expected peak width.",
                            false, true);
      // Applied more than once: to the centroid under test, to the signal in the neighbouring
      // scans and, with the CWT picker, as its own threshold.
      registerDoubleOption_("peak_bound", "<double>", 30.0,
                            "Min intensity of droplet peak to be considered (after baseline removal).", false, true);
      registerDoubleOption_("signal_to_noise", "<double>", 3.0,
                            "Min signal to noise ratio of droplet peak to be considered (after baseline removal).",
                            false, true);
      registerVELTSubsection_("filter", "Control filtering candidate droplets that appear in multiple consecutive scans.");
      registerIntOption_("filter:window", "<int>", 10,
                         "Window of scans considered upstream and downstream to search for candidate droplets at "
                         "similar DT time.",
                         false, true);
      // The value is cast to an unsigned type in main_, where -1 would turn into a huge window.
      // With 0 the required support is 0 too, so every centroid that reaches peak_bound is kept.
      setMinInt_("filter:window", 0);
      // The centroid's own scan counts as support. The defaults need 10 * 0.75 + 0.5, cut to 8
      // scans, so 7 others have to agree.
      registerDoubleOption_("filter:min_fraction", "<int>", 0.75,
                            "The fraction of scans in window required to contain a candidate at a similar DT to not "
                            "remove the peak.",
                            false, true);
      // A negative fraction could give a negative product, which has no defined conversion to the
      // unsigned threshold. Above 1 the threshold can exceed the window: 1.2 with 10 scans asks
      // for 12, which no run can supply.
      setMinFloat_("filter:min_fraction", 0.0);
      // The distance has to be smaller than this value; a centroid exactly at the tolerance gives
      // no support.
      registerDoubleOption_("filter:DT_tol", "msec", 0.1,
                            "DT tolerance in msec for mapping candidate droplet peaks within scans in considered "
                            "window.",
                            false, true);
    }

    ExitCodes main_(int, const char**) override
    {
      SprayArtifactRemoverAlgorithm::Settings settings;
      settings.use_cwt_picker = !getFlag_("use_HiRes_pp");
      settings.fwhm = getDoubleOption_("fwhm");
      settings.fwhm_upper_bound_factor = getDoubleOption_("fwhm_upper_bound_factor");
      settings.struc_elem_length = getDoubleOption_("struc_elem_length");
      settings.peak_bound = getDoubleOption_("peak_bound");
      settings.signal_to_noise = getDoubleOption_("signal_to_noise");
      settings.window = static_cast<std::uint64_t>(getIntOption_("filter:window"));
      settings.min_fraction = getDoubleOption_("filter:min_fraction");
      settings.dt_tolerance = getDoubleOption_("filter:DT_tol");
      settings.log_type = log_type_;

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      file.load(getStringOption_("in"), map);
      // MissingInformation is thrown when the picker left no bounds for a centroid that is to be
      // removed. By then the map may be partly edited, but returning here skips the store, so no
      // output is written from it.
      try
      {
        // The temporary object keeps a reference to the stream, which std::cout outlives. The map
        // is changed in place, and that same map is stored below.
        SprayArtifactRemoverAlgorithm(settings, std::cout).findAndRemoveDroplets(map);
      }
      catch (const Exception::MissingInformation& e)
      {
        return fail_(EXIT_UNUSABLE_INPUT, "Error: " + getStringOption_("in") + ": " + e.what());
      }
      file.store(getStringOption_("out"), map);
      return EXIT_OK;
    }
  };
}

int main(int argc, char** argv)
{
  SprayArtifactRemover tool;
  return tool.main(argc, argv);
}
