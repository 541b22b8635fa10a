// DriftPeakFinder: finds the drift traces of a centroided IMS map, fits them along RT and stores
// one feature per trace as featureXML.
#include "DriftPeakFinderAlgorithm.h"

#include <Tarvex/ANALYSIS/FEATUREFINDER/BiGaussFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/ElutionPeakDetection.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/EmgFitter1D.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTraceDetection.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/TraceFitting.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <algorithm>
#include <limits>

using namespace Tarvex;

namespace
{
  // Returned by main_ when hasBoundArrays finds a spectrum with peaks whose two arrays are absent
  // or shorter than its peak list.
  const char* const kMissingBoundArrays = "FloatDataArrays 'LeftBoundMZ' and/or 'RightBoundMZ' are missing. Run "
                                          "CrestMarker with option 'write_peak_meta_data'!";

  // Takes the parameters by value, so the keys are removed from a copy and the caller's set stays
  // as it was.
  Param withoutKeys(Param param, std::initializer_list<const char*> keys)
  {
    for (const char* key : keys) param.remove(key);
    return param;
  }

  // The class passes itself to fitTraces as a TraceFittingTool, so the fitting code reads its
  // options, the parameter tree and the scan spacing through the four overrides below instead of
  // taking them as arguments.
  class VELTDriftPeakFinder : public VELTBase, public TraceFittingTool
  {
  public:
    VELTDriftPeakFinder()
        : VELTBase("DriftPeakFinder", "Detects mass traces in centroided LC-MS data.", false, true, true, "")
    {
    }

    String fittingStringOption(const String& name) const override { return getStringOption_(name); }
    double fittingDoubleOption(const String& name) const override { return getDoubleOption_(name); }
    const Param& fittingParameters() const override { return getParam_(); }
    // Yields 0.0 until main_ has stored the measured spacing, so fitTraces must not be called
    // earlier.
    double scanSpacing() const override { return scan_spacing_; }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "input centroided mzML file");
      setValidFormats_("in", makeStringList("mzML"), true);
      registerOutputFile_("out", "<file>", "", "output featureXML file with mass traces");
      setValidFormats_("out", makeStringList("featureXML"), true);
      addEmptyLine_();
      registerStringOption_("fitting_type", "<type>", "EMG", "Type of distribution fitted to the traces", false);
      setValidStrings_("fitting_type", makeStringList("EMG,BiGauss,None"));
      // A fraction, hence the limits 0 and 1: with the default 0.01, a trace with a maximum of
      // 5000 is cut where the fitted model falls below 50.
      registerDoubleOption_("fitting_min_frac", "<double>", 0.01,
                            "Traces are truncated as predicted intensity of fitted model falls below this fraction "
                            "of the max intens.",
                            false);
      setMinFloat_("fitting_min_frac", 0.0);
      setMaxFloat_("fitting_min_frac", 1.0);
      registerDoubleOption_("fitting_cutoff", "<double>", 0.5,
                            "Traces with a fit quality (Pearsson correlation) below this value are discarded.", false);
      setMinFloat_("fitting_cutoff", 0.0);
      setMaxFloat_("fitting_cutoff", 1.0);
      registerFlag_("baseline_correction", "Whether a simple baseline correction is applied");
      addEmptyLine_();
      registerSubsection_("algorithm", "Algorithm parameters section");
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      const bool baseline_correction = getFlag_("baseline_correction");

      PeakMap map;
      MzMLFile file;
      file.setLogType(log_type_);
      // Must be set before load, because it decides which spectra are read; only MS level 1 is
      // wanted here.
      file.getOptions().setMSLevels({1});
      file.load(in, map);
      if (map.empty())
      {
        return fail_(EXIT_UNUSABLE_INPUT,
                     "The given file does not contain any conventional peak data, but might contain chromatograms. "
                     "This tool currently cannot handle them, sorry.",
                     FailureChannel::WARNING);
      }
      // apexDriftBounds later searches the map by RT with a binary search, which needs the spectra
      // in ascending RT order.
      map.sortSpectra();
      // Checked before the costly detection and fitting, since a feature cannot be built without
      // the drift bounds of its apex peak.
      if (!DriftPeakFinderAlgorithm::hasBoundArrays(map)) return fail_(EXIT_UNUSABLE_INPUT, kMissingBoundArrays);

      std::vector<MassTrace> traces = detectTraces_(map, baseline_correction);
      // The same switch that makes detectTraces_ split the traces also tells traceFeature whether
      // it may take the width from smoothed intensities.
      const bool split = getParam_().getValue("algorithm:epd:enabled").toString() == "true";
      if (const std::size_t unusable = map.nonFiniteRTCount())
      {
        Log_warn << "Warning: " << unusable << " of " << map.size()
                 << " spectra have an RT that is not a finite number; they are left out of the scan spacing.\n";
      }
      // Has to precede fitTraces, which can ask for this value through scanSpacing().
      scan_spacing_ = map.meanScanSpacing();
      std::vector<TraceFitResult> results;
      fitTraces(*this, traces, results);

      FeatureMap features;
      // Results are matched to traces by position. A skipped trace therefore still uses up its
      // index, and neither list may be reordered or filtered between fitting and this loop.
      for (std::size_t i = 0; i < traces.size(); ++i)
      {
        // traceFeature divides by the number of points, so an empty trace must not reach it.
        if (traces[i].empty()) continue;
        // No bounds means that this one trace is dropped with a warning, while the run goes on
        // with the others.
        const auto bounds = DriftPeakFinderAlgorithm::apexDriftBounds(map, traces[i]);
        if (!bounds)
        {
          Log_warn << "Warning: trace '" << traces[i].getLabel() << "' (RT " << traces[i].getCentroidRT()
                   << ", drift " << traces[i].getCentroidMZ()
                   << ") is skipped: the spectrum at its apex has no peak with drift bounds.\n";
          continue;
        }
        // With fitting type "None" there are no results and the features carry no fit values.
        const TraceFitResult* fit = i < results.size() ? &results[i] : nullptr;
        Feature feature = DriftPeakFinderAlgorithm::traceFeature(traces[i], split, fit, *bounds);
        // The conditions belong to the whole map, so a value missing for one feature is missing
        // for all of them. The run ends here, before anything is stored.
        if (!DriftPeakFinderAlgorithm::copyConditions(map, feature))
        {
          return fail_(EXIT_UNUSABLE_INPUT, "Experimental information from DriftRawIngest missing. No IMS Data?");
        }
        features.push_back(std::move(feature));
      }
      features.setUniqueIds();
      // The first spectrum exists because an empty map has already returned. The history is set
      // first and this tool's own step added after it; the other way round, the set would replace
      // the added entry.
      features.setDataProcessing(map[0].getDataProcessing());
      addDataProcessing_(features, getProcessingInfo_(DataProcessing::QUANTITATION));
      FeatureXMLFile().store(out, features);
      return EXIT_OK;
    }

  private:
    // Values shared by both detection steps are offered once, under "common:", and removed from
    // the "mtd:" and "epd:" sections, so a user cannot give them two conflicting values.
    // detectTraces_ puts them back before it runs each step.
    Param getSubsectionDefaults_(const String&) const override
    {
      Param common;
      common.setValue("noise_threshold_int", 10.0, "Intensity threshold below which peaks are regarded as noise.");
      common.setValue("chrom_peak_snr", 3.0, "Minimum signal-to-noise a mass trace should have.");
      common.setValue("chrom_fwhm", 5.0, "Expected chromatographic peak width (in seconds).");

      Param mtd = withoutKeys(MassTraceDetection().getDefaults(), {"noise_threshold_int", "chrom_peak_snr"});
      // Positions on the m/z axis are drift values here, and the tolerance is relative to them:
      // 1000 ppm is 0.1 %, so a drift value of 20 gives 0.02.
      mtd.setValue("mass_error_ppm", 1000.0, "");

      Param epd = withoutKeys(ElutionPeakDetection().getDefaults(),
                              {"noise_threshold_int", "chrom_peak_snr", "chrom_fwhm"});
      // This switch is read by the tool itself; detectTraces_ removes it before the other values
      // are handed to ElutionPeakDetection.
      epd.setValue("enabled", "true", "Enables/disables the chromatographic peak detection of mass traces");
      epd.setValidStrings("enabled", makeStringList("true,false"));

      Param defaults;
      defaults.insert("common:", common);
      defaults.insert("mtd:", mtd);
      defaults.insert("epd:", epd);
      // The statistics keys of both fitters are taken out, so they do not appear among the options
      // of this tool.
      defaults.insert("fitter:emg:",
                      withoutKeys(EmgFitter1D().getDefaults(), {"statistics:mean", "statistics:variance"}));
      defaults.insert("fitter:bigauss:",
                      withoutKeys(BiGaussFitter1D().getDefaults(), {"statistics:mean", "statistics:variance",
                                                                    "statistics:variance1", "statistics:variance2"}));
      return defaults;
    }

    // The traces of the map, baseline-corrected when asked for and, with elution peak detection
    // enabled, split into elution peaks and filtered by width.
    std::vector<MassTrace> detectTraces_(const PeakMap& map, bool baseline_correction) const
    {
      // The copies come without their prefix, so a key such as "algorithm:epd:enabled" is read
      // below as plain "enabled".
      const Param common = getParam_().copy("algorithm:common:", true);
      writeDebug_("Common parameters passed to both subalgorithms (mtd and epd)", common, 3);
      Param mtd = getParam_().copy("algorithm:mtd:", true);
      writeDebug_("Parameters passed to MassTraceDetection", mtd, 3);
      Param epd = getParam_().copy("algorithm:epd:", true);
      writeDebug_("Parameters passed to ElutionPeakDetection", epd, 3);

      // The shared values go in under their bare names. Of these, chrom_fwhm is meant for the
      // elution step alone and is taken out again.
      mtd.insert("", common);
      mtd.remove("chrom_fwhm");
      // Set after the user's values were copied, so it overrides them and leaves the trace length
      // without a practical limit.
      mtd.setValue("max_trace_length", std::numeric_limits<float>::max(), "");
      MassTraceDetection detection;
      detection.setParameters(mtd);
      std::vector<MassTrace> detected;
      detection.run(map, detected);
      // Corrected before the split, so that the correction reaches the elution peaks too.
      if (baseline_correction) DriftPeakFinderAlgorithm::subtractTraceBaselines(detected);

      // Without elution peak detection the traces are returned whole, and the width filter below
      // does not apply to them either.
      if (epd.getValue("enabled").toString() != "true") return detected;
      epd.remove("enabled");
      epd.insert("", common);
      ElutionPeakDetection elution;
      elution.setParameters(epd);
      std::vector<MassTrace> split;
      elution.detectPeaks(detected, split);
      // Only "auto" filters by width at this point; with another setting the split traces are
      // returned as they are.
      if (elution.getParameters().getValue("width_filtering").toString() != "auto") return split;

      std::vector<MassTrace> kept;
      elution.filterByPeakWidth(split, kept);
      // Counts the dropped traces: 120 split and 100 kept are reported as 20 of total 120.
      writeLog_("Notice: " + String(split.size() - kept.size()) + " of total " + String(split.size()) +
                " were dropped because of too low peak width.");
      return kept;
    }

    // Mean RT distance between scans, written once per run by main_ and read by the fitting code
    // through scanSpacing().
    double scan_spacing_ = 0.0;
  };
}

int main(int argc, char** argv)
{
  VELTDriftPeakFinder tool;
  return tool.main(argc, argv);
}
