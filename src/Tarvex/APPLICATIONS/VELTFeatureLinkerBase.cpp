/*
 * Links the features of several input files into one consensusXML file and logs how many consensus
 * features of each size came out. The options registered by declareOptions_ are read back by name
 * in linkInputs_, whose caller supplies the grouping algorithm. All inputs are loaded into one
 * vector of maps and grouped into a single result, which is then given ids, stored and counted. An
 * input's position in the list is also its index in the maps and in the file descriptions, so that
 * order must stay the same throughout.
 */
#include <Tarvex/APPLICATIONS/VELTFeatureLinkerBase.h>

#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithm.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/FileHandler.h>

#include <iomanip>
#include <sstream>

namespace Tarvex
{
  VELTFeatureLinkerBase::VELTFeatureLinkerBase(const String& name, const String& description)
      : VELTBase(name, description, true, false, true, "")
  {
  }

  void VELTFeatureLinkerBase::declareOptions_()
  {
    registerInputFileList_("in", "<files>", StringList(), "input files separated by blanks", true, false);
    setValidFormats_("in", makeStringList("featureXML,consensusXML"), true);
    registerOutputFile_("out", "<file>", "", "Output file", true, false);
    setValidFormats_("out", makeStringList("consensusXML"), true);
    addEmptyLine_();
    registerFlag_("keep_subelements",
                  "For consensusXML input only: If set, the sub-features of the inputs are transferred to the output.",
                  false);
  }

  VELTFeatureLinkerBase::SizeStatistic VELTFeatureLinkerBase::sizeStatistic(const ConsensusMap& map)
  {
    SizeStatistic statistic;
    // The key is the number of elements in a consensus feature, and sizes that do not occur get no
    // entry: features of size 3, 3 and 1 give {1: 1, 3: 2}.
    for (const ConsensusFeature& feature : map) ++statistic[feature.size()];
    return statistic;
  }

  String VELTFeatureLinkerBase::formatSizeStatistic(const SizeStatistic& statistic, std::size_t total)
  {
    std::ostringstream text;
    text << "Number of consensus features:\n";
    // Walks backwards so that the largest size comes first. The label with its two-digit size
    // fills 14 characters, as does the padded "total" label, which keeps the counts in one column
    // for sizes up to 99.
    for (auto size = statistic.rbegin(); size != statistic.rend(); ++size)
      text << "  of size " << std::setw(2) << size->first << ": " << std::setw(6) << size->second << '\n';
    text << "  total:      " << std::setw(6) << total << '\n';
    return text.str();
  }

  namespace
  {
    // The handles of a grouping name the grouped elements by id.
    template <typename Map>
    void giveElementsOwnIds(Map& map, const String& element, const String& file)
    {
      for (const UniqueIdChange& change : map.resolveUniqueIdConflicts())
        Log_warn << "Warning: " << change.describe(element, file) << std::endl;
    }
  }

  VELTBase::ExitCodes VELTFeatureLinkerBase::linkInputs_(FeatureGroupingAlgorithm& algorithm)
  {
    const StringList ins = getStringList_("in");
    const String out = getStringOption_("out");

    // The first input sets the type that the others must match, and a mixed list is rejected
    // before any file is loaded. The list must not be empty here.
    const FileTypes::Type type = FileHandler::getType(ins.front());
    for (const String& in : ins)
    {
      if (FileHandler::getType(in) != type)
        return fail_(EXIT_BAD_PARAMETERS, "Error: All input files must be of the same type!", FailureChannel::NOTE);
    }

    const Param algorithm_param = getParam_().copy("algorithm:", true);
    writeDebug_("Used algorithm parameters", algorithm_param, 3);
    // Has to happen before either grouping call below, or the algorithm would run without the
    // user's settings.
    algorithm.setParameters(algorithm_param);

    ConsensusMap result;
    if (type == FileTypes::FEATUREXML)
    {
      std::vector<FeatureMap> maps(ins.size());
      for (std::size_t j = 0; j < ins.size(); ++j)
      {
        FeatureXMLFile().load(ins[j], maps[j]);
        giveElementsOwnIds(maps[j], "Feature", ins[j]);
        ConsensusMap::FileDescription& description = result.getFileDescriptions()[j];
        description.filename = ins[j];
        description.size = maps[j].size();
        description.unique_id = maps[j].getUniqueId();
        // Only the features themselves are grouped.
        for (Feature& feature : maps[j])
        {
          feature.getSubordinates().clear();
          feature.getConvexHulls().clear();
        }
        maps[j].updateRanges();
      }
      algorithm.groupFeatureMaps(maps, result);
    }
    else
    {
      std::vector<ConsensusMap> maps(ins.size());
      for (std::size_t j = 0; j < ins.size(); ++j)
      {
        ConsensusXMLFile().load(ins[j], maps[j]);
        giveElementsOwnIds(maps[j], "Consensus feature", ins[j]);
        maps[j].updateRanges();
      }
      algorithm.groupConsensusMaps(maps, result);
      // Without the flag each input counts as one map of the result, so the size recorded below is
      // the number of its consensus features, not of the features they were built from.
      if (getFlag_("keep_subelements"))
      {
        algorithm.transferSubelements(maps, result);
      }
      else
      {
        for (std::size_t c = 0; c < ins.size(); ++c)
        {
          ConsensusMap::FileDescription& description = result.getFileDescriptions()[c];
          description.filename = ins[c];
          description.size = maps[c].size();
          description.unique_id = maps[c].getUniqueId();
        }
      }
    }

    result.setUniqueIds();
    addDataProcessing_(result, getProcessingInfo_(DataProcessing::FEATURE_GROUPING));
    ConsensusXMLFile().store(out, result);

    String statistic = formatSizeStatistic(sizeStatistic(result), result.size());
    statistic.pop_back(); // writeLog_ ends the last line
    writeLog_(statistic);
    return EXIT_OK;
  }
}
