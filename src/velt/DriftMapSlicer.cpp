// DriftMapSlicer: cuts an IMS map to RT and drift ranges, shifts it by the dead time and
// reduces its resolution along the drift axis and along RT.
#include "DriftMapSlicerAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FILTERING/SMOOTHING/GaussFilter.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <iostream>
#include <limits>

using namespace Tarvex;

namespace
{
  // The steps run in a fixed order: cut while loading, shift by the dead time, resample the drift
  // axis, then smooth and thin out along RT. Each step changes the same map, and the output is
  // stored only after all of them succeed.
  class DriftMapSlicer : public VELTBase
  {
  public:
    DriftMapSlicer()
        : VELTBase("DriftMapSlicer", "File filter tool for IMS data to extract ranges or reduce resolution of raw data.",
                   false, true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<input-file>", "", "Input file.", true, false);
      setValidFormats_("in", makeStringList("mzML"), true);
      registerOutputFile_("out", "<output-file>", "", "Output file.", true, false);
      setValidFormats_("out", makeStringList("mzML"), true);
      registerStringOption_("rt", "[min]:[max]", ":", "retention time range to extract", false, false);
      registerStringOption_("dt", "[min]:[max]", ":", "m/z range to extract (applies to ALL ms levels!)", false, false);
      registerFlag_("dead_time_rt",
                    "Lower rt bound is interpreted as dead time and the resulting selected range is shifted left "
                    "accordingly.",
                    false);
      addEmptyLine_();
      registerIntOption_("resample_step_dt", "<n>", 1, "Every n-th peak spectrum will be kept. 1 means no resampling",
                         false, false);
      setMinInt_("resample_step_dt", 1);
      registerIntOption_("resample_step_rt", "<n>", 1, "Every n-th spectrum will be kept. 1 means no resampling",
                         false, false);
      setMinInt_("resample_step_rt", 1);
      registerStringOption_("resample_mode_rt", "", "simple",
                            "Mode of resampling in RT. Only effective if \"resample_step_rt\" > 1.", false, false);
      setValidStrings_("resample_mode_rt", makeStringList("simple,gauss,moving_average"));
      addEmptyLine_();
      // The contents of this section come from getSubsectionDefaults_, so its Gaussian settings
      // are read back under "algorithm:gauss:".
      registerSubsection_("algorithm", "Algorithm parameters section");
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      const bool dead_time = getFlag_("dead_time_rt");
      const auto mode = DriftMapSlicerAlgorithm::parseRTResampleMode(getStringOption_("resample_mode_rt"));

      String unusable, reason;
      // Checked before the input is loaded, so a bad value fails early. The check does not depend
      // on the chosen mode: it also applies when "simple" or "moving_average" would not use the
      // filter.
      if (GaussFilter::findUnusableParameter(getParam_().copy("algorithm:gauss:", true), unusable, reason))
      {
        return fail_(EXIT_BAD_PARAMETERS,
                     "Error: invalid value of the option -algorithm:gauss:" + unusable + ": " + reason + ".");
      }

      const double lowest = std::numeric_limits<double>::lowest();
      const double highest = std::numeric_limits<double>::max();
      // The extreme values stand for an open side of a range. The dead time step below also relies
      // on `lowest` to recognise that no lower RT bound was given.
      double rt_low = lowest, rt_high = highest, dt_low = lowest, dt_high = highest;
      try
      {
        parseRange_(getStringOption_("rt"), rt_low, rt_high);
        parseRange_(getStringOption_("dt"), dt_low, dt_high);
      }
      catch (const Exception::ConversionError& e)
      {
        // The failure is raised first and its exit code kept, so that the usage text follows the
        // message and the code can still be returned.
        const ExitCodes refused =
            fail_(EXIT_BAD_PARAMETERS, String("Invalid boundary given: ") + e.what() + ". Aborting!", FailureChannel::NOTE);
        printUsage_();
        return refused;
      }

      std::cout << "input file: " << in << "\n";
      std::cout << "output file: " << out << "\n";

      PeakMap map;
      MzMLFile input;
      input.setLogType(log_type_);
      // The RT range refers to the times in the input file, because the dead time is subtracted
      // only after loading. With "10:50" and dead_time_rt, a spectrum at RT 12 is selected by its
      // 12 and then moved to 2.
      input.getOptions().setRTRange(DRange<1>({rt_low}, {rt_high}));
      // Drift times occupy the m/z position of the peaks in these maps, so the m/z filter cuts the
      // drift axis.
      input.getOptions().setMZRange(DRange<1>({dt_low}, {dt_high}));
      input.load(in, map);

      if (dead_time)
      {
        // Without a lower bound the shift would be the lowest double and would ruin every RT, so
        // the flag only causes a warning and processing goes on.
        if (rt_low == lowest)
        {
          Log_warn << "The flag dead_time_rt needs a lower RT bound (option rt); the map is not shifted.\n";
        }
        else
        {
          DriftMapSlicerAlgorithm::shiftByDeadTime(map, rt_low);
        }
      }

      String problem;
      const int step_dt = getIntOption_("resample_step_dt");
      // A step of 1 short-circuits the call, so an empty map or a first spectrum with a single
      // point is a failure only when resampling was asked for.
      if (step_dt > 1 && !DriftMapSlicerAlgorithm::resampleDriftAxis(map, static_cast<unsigned>(step_dt), problem, log_type_))
      {
        return fail_(EXIT_CANNOT_PROCESS, problem, FailureChannel::WARNING);
      }
      const int step_rt = getIntOption_("resample_step_rt");
      try
      {
        // Smoothing is part of this call, so with a step of 1 the mode has no effect. The drift
        // axis has been resampled by now, which means that the smoothing runs over the new grid
        // positions.
        if (step_rt > 1 && !DriftMapSlicerAlgorithm::resampleRetentionTime(map, static_cast<unsigned>(step_rt), mode,
                                                              getParam_().copy("algorithm:gauss:", true), problem,
                                                              log_type_))
        {
          return fail_(EXIT_CANNOT_PROCESS, problem, FailureChannel::WARNING);
        }
      }
      catch (const IMSTranspose::NotTransposable& e)
      {
        // Raised by the transposition that the smoothing modes need; "simple" does not transpose
        // and cannot end here.
        return fail_(EXIT_UNUSABLE_INPUT, "Error: the map of '" + in + "' cannot be smoothed over RT: " + e.what() + ".");
      }

      addDataProcessing_(map, getProcessingInfo_(DataProcessing::FILTERING));
      MzMLFile output;
      output.setLogType(log_type_);
      output.store(out, map);
      return EXIT_OK;
    }

  private:
    // The section name is ignored because "algorithm" is the only section registered. The "gauss:"
    // prefix must match the one main_ uses when it copies the parameters out.
    Param getSubsectionDefaults_(const String&) const override
    {
      Param defaults;
      defaults.insert("gauss:", GaussFilter().getDefaults());
      return defaults;
    }
  };
}

int main(int argc, char** argv)
{
  DriftMapSlicer tool;
  return tool.main(argc, argv);
}
