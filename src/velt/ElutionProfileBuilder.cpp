// ElutionProfileBuilder: extracts the elution profile (chromatogram or spectrum) and the drift
// spectrum at the centroid of every feature of a featureXML file or a centroid text file.
#include "ElutionProfileBuilderAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSChromatogramExport.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <map>

using namespace Tarvex;
namespace Algorithm = Tarvex::ElutionProfileBuilderAlgorithm;

namespace
{
  // One number, the export mode, is worked out from the options and steers the rest of the run:
  // which MS levels are used, whether profiles and drift spectra share a file, and whether
  // chromatograms may be split into files of their own.
  class ElutionProfileBuilder : public VELTBase
  {
  public:
    ElutionProfileBuilder()
        : VELTBase("ElutionProfileBuilder",
                   "Generates chromatograms from an MSExperiments for the centroid drift time of input features.", false,
                   true, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in_spec", "<input-file>", "", "Input file containing the drift spectra.", true, false);
      setValidFormats_("in_spec", makeStringList("mzML"), true);
      registerInputFile_("in_feat", "<input-file>", "", "Input file containing the features.", false, false);
      setValidFormats_("in_feat", makeStringList("featureXML"), true);
      registerInputFile_("in_txt", "<input-file>", "",
                         "Input text file containing centroid positions for extraction (Format: <centroid_rt (in "
                         "sec.)>,<centroid_drift (in msec)>).",
                         false, false);
      setValidFormats_("in_txt", makeStringList("txt"), true);
      registerOutputFile_("out", "<output-file>", "", "Output file containing the chromatograms.", true, false);
      setValidFormats_("out", makeStringList("mzML"), true);
      registerOutputFile_("out_spec", "<output-file>", "",
                          "Output file containing the drift spectra at the centroids. When given, 'out' holds the "
                          "profiles alone, as chromatograms or as MS1 spectra.",
                          false, false);
      setValidFormats_("out_spec", makeStringList("mzML"), true);
      registerOutputFile_("out_asc", "<output-file>", "",
                          "Output file in the ascii format readable external RT software.", false, false);
      setValidFormats_("out_asc", makeStringList("dat"), false);
      // The flag decides, not the value: rt_tolerance given without it has no effect.
      registerFlag_("custom_rt_tolerance",
                    "Use the value of 'rt_tolerance'; otherwise equally spaced scans are assumed and the tolerance is "
                    "twice their spacing.",
                    true);
      registerDoubleOption_("rt_tolerance", "seconds", 0.1,
                            "Allowed deviation from the centroid RT of the closest RT value found in the experiment to "
                            "export the centroid drift spectrum.",
                            false, true);
      setMinFloat_("rt_tolerance", 0.0);
      registerStringOption_("chrom_export", "<Chr,MS1,MS2>", "Chr",
                            "How chromatograms are stored, as chromatograms in mzML files (Chr), as MS1 spectra or as "
                            "MS2 spectra (only valid if centroid spectra are added as MS1).",
                            false, false);
      setValidStrings_("chrom_export", makeStringList("Chr,MS1,MS2"));
      registerStringOption_("spectra_export", "<MS1,MS2,None>", "MS1",
                            "How the drift spectra at the centroids are exported: as MS1 spectra, as MS2 spectra (only "
                            "with chrom_export MS1) or not at all (only without out_spec).",
                            false, false);
      setValidStrings_("spectra_export", makeStringList("MS1,MS2,None"));
      registerFlag_("split_chrom_file",
                    "Whether every chromatogram is stored in an individual mzML files (Only effective for "
                    "chrom_export = Chr and spectra_export = None)",
                    false);
      registerSubsection_("algorithm", "Algorithm section");
      addEmptyLine_();
    }

    ExitCodes main_(int, const char**) override
    {
      const String in_feat = getStringOption_("in_feat");
      const String in_txt = getStringOption_("in_txt");
      // One input is enough, but both may be given; they are then read into the same feature map.
      if (in_feat.empty() && in_txt.empty())
      {
        throw Exception::MissingInformation("src/velt/ElutionProfileBuilder", 290, "<unknown>",
                                            "Either in-feat or in-txt file must be provided!");
      }
      const String in_spec = getStringOption_("in_spec");
      const String out = getStringOption_("out");
      const String out_spec = getStringOption_("out_spec");
      const String out_asc = getStringOption_("out_asc");
      const String chrom_export = getStringOption_("chrom_export");
      const String spectra_export = getStringOption_("spectra_export");
      const unsigned mode = Algorithm::exportMode(!out_spec.empty(), spectra_export, chrom_export);
      // Mode 0 marks a combination of options that cannot be exported. It is turned down before
      // the map is loaded, so nothing has been written yet.
      if (mode == 0)
      {
        return fail_(EXIT_BAD_PARAMETERS,
                     Algorithm::invalidModeMessage(!out_spec.empty(), spectra_export, chrom_export),
                     FailureChannel::WARNING);
      }

      PeakMap map;
      MzMLFile mzml;
      mzml.setLogType(log_type_);
      mzml.load(in_spec, map);
      map.sortSpectra(true);
      map.updateRanges();
      const bool custom_tolerance = getFlag_("custom_rt_tolerance");
      // Without the flag the tolerance follows the data: scans 0.5 s apart give 1.0 s.
      const double rt_tolerance =
          custom_tolerance ? getDoubleOption_("rt_tolerance") : Algorithm::defaultRTTolerance(map);
      // A custom tolerance does not depend on the scan spacing, so the warning would be pointless
      // with it.
      if (const std::size_t unusable = map.nonFiniteRTCount(); unusable > 0 && !custom_tolerance)
      {
        Log_warn << "Warning: " << unusable << " of " << map.size()
                 << " spectra have an RT that is not a finite number; they are left out of the RT tolerance.\n";
      }

      FeatureMap features;
      if (!in_feat.empty()) FeatureXMLFile().load(in_feat, features);
      // Placed between the two inputs, so the origin check sees the features from the featureXML
      // file but not the centroids from the text file.
      Algorithm::checkRawFileOrigin(map, features, Log_warn);
      if (!in_txt.empty()) Algorithm::readCentroidText(in_txt, features);

      PeakMap profiles;
      PeakMap drift_spectra;
      // Both maps start with the settings of the input, as each of them may end up in a file of
      // its own.
      profiles.setExperimentalSettings(map.getExperimentalSettings());
      drift_spectra.setExperimentalSettings(map.getExperimentalSettings());
      Algorithm::generateProfiles(map, features, mode, rt_tolerance, getParam_().copy("algorithm:", true), profiles,
                                  drift_spectra, Log_warn);

      // Has to come first: the steps below can shift the RT of the profiles and append drift
      // spectra to them, and the ascii file should contain neither change.
      if (!out_asc.empty()) Algorithm::asciiChromatograms(profiles).store(out_asc);
      // Only one of the two maps is moved to level 2, so in the merged file the other one supplies
      // the level-1 spectra. An RT of 12.5 becomes 12.50001.
      if (mode == 4) moveToLevelTwo_(profiles);
      if (mode == 5) moveToLevelTwo_(drift_spectra);
      // Modes 3 to 5 store everything in 'out'. The spectra are moved, not copied, and the list is
      // cleared so that no moved-from spectra remain.
      if (mode >= 3 && mode <= 5)
      {
        for (auto& spectrum : drift_spectra) profiles.push_back(std::move(spectrum));
        drift_spectra.getSpectra().clear();
      }
      // Numbered after the merge, so that one sequence runs through profiles and drift spectra
      // alike.
      Algorithm::numberSpectra(profiles, "scan=");

      // Mode 7 is the only one that honours the split flag; in the other modes it is ignored and a
      // single file is written.
      if (mode == 7 && getFlag_("split_chrom_file")) storeSplit_(profiles, features, out, mzml);
      else mzml.store(out, profiles);

      // In these two modes the drift spectra were not merged, so they are stored separately with a
      // numbering of their own.
      if (mode == 1 || mode == 2)
      {
        Algorithm::numberSpectra(drift_spectra, "index=");
        mzml.store(out_spec, drift_spectra);
      }
      return EXIT_OK;
    }

  private:
    // The same parameters come back in main_ as the "algorithm:" section, which is handed to
    // generateProfiles.
    Param getSubsectionDefaults_(const String&) const override { return IMSChromatogramExport().getDefaults(); }

    // MS level 2, just after the RT, so that a level-2 spectrum follows its level-1 neighbour.
    static void moveToLevelTwo_(PeakMap& map)
    {
      for (auto& spectrum : map)
      {
        spectrum.setMSLevel(2);
        spectrum.setRT(spectrum.getRT() + 0.00001);
      }
    }

    // One file per chromatogram, named by its feature (repeats of a name numbered from 2 on); a
    // chromatogram whose feature is unknown is skipped with a warning. The files appear together
    // or, when one of them cannot be written, none of them.
    static void storeSplit_(const PeakMap& profiles, const FeatureMap& features, const String& out,
                            const MzMLFile& mzml)
    {
      AtomicOutputFileSet files;
      // Counts how often each plain file name has been used, so that features sharing a name do
      // not write to the same file.
      std::map<String, std::size_t> occurrences;
      PeakMap single;
      single.setExperimentalSettings(profiles.getExperimentalSettings());
      for (const auto& chromatogram : profiles.getChromatograms())
      {
        const std::optional<std::uint64_t> id = Algorithm::generatingFeature(chromatogram);
        // A chromatogram without a usable id and one whose id is not in the feature map both give
        // NOT_FOUND and share the warning below.
        const std::size_t index = id ? features.indexOfUniqueId(*id) : FeatureMap::NOT_FOUND;
        if (index == FeatureMap::NOT_FOUND)
        {
          // Shows the stored value in quotes, or the word missing when there is none, so the two
          // cases can be told apart in the log.
          const String value = chromatogram.metaValueExists(MetaValueKeys::generating_feature)
                                   ? "'" + chromatogram.getMetaValue(MetaValueKeys::generating_feature).toString() + "'"
                                   : String("missing");
          Log_warn << "Warning: chromatogram '" << chromatogram.getNativeID()
                   << "' is not stored: its generating_feature (" << value << ") names no feature." << std::endl;
          continue;
        }
        // Replaces the chromatogram of the previous round, so the reused map holds exactly one,
        // while the experimental settings stay in place.
        single.setChromatograms({chromatogram});
        // The count is raised before use: the first feature with a given name gets 1, the next one
        // 2. The key is the name without a number, otherwise repeats would not be recognised.
        const std::size_t occurrence = ++occurrences[Algorithm::splitFileName(out, features[index])];
        mzml.store(files.add(Algorithm::splitFileName(out, features[index], occurrence)), single);
      }
      // Reached only after every store has succeeded; an exception in the loop leaves before this
      // call, so no partial set of files appears.
      files.commit();
    }
  };
}

int main(int argc, char** argv)
{
  ElutionProfileBuilder tool;
  return tool.main(argc, argv);
}
