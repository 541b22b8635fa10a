#include "AbsoluteAmountEstimatorAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/ANALYSIS/IMS/IMSFeatureGroupingAlgorithmAnnotation.h>
#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithmUnlabeled.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/KERNEL/MapConversion.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <memory>
#include <vector>
#include <ostream>

namespace Tarvex::AbsoluteAmountEstimatorAlgorithm
{
  namespace
  {
    constexpr std::uint64_t calibration_side = 0;

    // Any kind other than "PWLinear" is treated as polynomial.
    std::unique_ptr<IMSExternalCalibrationBase> curveOfKind(const String& kind)
    {
      if (kind == "PWLinear") return std::make_unique<IMSExternalCalibrationPWLinear>();
      return std::make_unique<IMSExternalCalibrationPolynomial>();
    }

    // Turns an id from a group back into a position and throws if the map does not know it, so
    // callers can index without a check.
    template <typename Map>
    std::size_t positionOf(const Map& map, std::uint64_t id)
    {
      const std::size_t position = map.indexOfUniqueId(id);
      if (position == Map::NOT_FOUND)
      {
        throw Exception::Postcondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the grouping returned the unique id " +
                                           String(static_cast<unsigned long long>(id)) +
                                           ", which no element of its input holds");
      }
      return position;
    }

    // A group that pairs no single entry with a single feature leaves its features unchanged;
    // the user learns which ones and why.
    String ambiguousGroupWarning(const ConsensusMap& calibration, const std::vector<std::size_t>& entries,
                                 const FeatureMap& query, const std::vector<std::size_t>& features)
    {
      StringList labels, names;
      for (std::size_t entry : entries) labels.push_back("'" + calibration[entry].getMetaValue(MetaValueKeys::label).toString() + "'");
      for (std::size_t feature : features)
      {
        names.push_back("#" + String(static_cast<unsigned long long>(feature)) + " (RT " + String(query[feature].getRT()) +
                        ", drift " + String(query[feature].getMZ()) + ")");
      }
      return "Warning: no concentration estimated for feature" + String(features.size() > 1 ? "s " : " ") +
             joinStrings(names, ", ") + ": " + String(features.size() > 1 ? "they are" : "it is") +
             " grouped with " + String(static_cast<unsigned long long>(entries.size())) + " calibration entr" +
             String(entries.size() > 1 ? "ies" : "y") + " (label " + joinStrings(labels, ", ") +
             "); only a group of one entry and one feature is quantified";
    }

    void quantify(const ConsensusFeature& entry, std::size_t entry_position, Feature& feature,
                  std::size_t feature_position, std::ostream& out, std::ostream& err)
    {
      const String label = entry.getMetaValue(MetaValueKeys::label).toString();
      if (!entry.metaValueExists(IMSExternalCalibrationBase::curve_key_))
      {
        out << "Calibration Entry missing! LAbel: " << label << "\n" << entry_position << " " << feature_position << "\n";
        throw Exception::MissingInformation(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                            "the calibration entry #" +
                                                String(static_cast<unsigned long long>(entry_position)) + " (label '" +
                                                label + "') has no calibration curve ('Calibration')");
      }
      const String kind = entry.getMetaValue(IMSExternalCalibrationBase::curve_key_).toString();
      const std::unique_ptr<IMSExternalCalibrationBase> curve = curveOfKind(kind);
      curve->initFromStored_(entry);
      const double intensity = feature.getIntensity();
      const auto [status, concentration] = curve->getAbsoluteAbundance(intensity);
      if (status == IMSExternalCalibrationBase::OUT_OF_RANGE)
      {
        err << "Warning, no quantification possible for Label: " << label << " intensity outside calibration range!\n";
        feature.setMetaValue(MetaValueKeys::estimated_concentration, "out of range");
        return;
      }
      feature.setMetaValue(MetaValueKeys::label, label);
      feature.setMetaValue(MetaValueKeys::estimated_concentration, concentration);
      feature.setMetaValue(MetaValueKeys::estimation_method, kind);
      out << "converted intensity: " << intensity << " --> " << concentration << "\n";
    }
  }

  void estimateConcentrations(const ConsensusMap& calibration_map, FeatureMap& query, bool group_by_annotation,
                              std::ostream& out, std::ostream& err)
  {
    // Grouping and lookup both need every element to carry an id of its own.
    ConsensusMap calibration = calibration_map;
    for (const UniqueIdChange& change : calibration.resolveUniqueIdConflicts())
      err << "Warning: " << change.describe("Calibration entry", calibration.getLoadedFilePath()) << "\n";
    for (const UniqueIdChange& change : query.resolveUniqueIdConflicts())
      err << "Warning: " << change.describe("Feature", query.getLoadedFilePath()) << "\n";

    std::vector<FeatureMap> maps(2);
    MapConversion::convert(calibration, true, maps[0]);
    maps[1] = query;

    const std::unique_ptr<FeatureGroupingAlgorithm> algorithm(group_by_annotation
                                                                  ? IMSFeatureGroupingAlgorithmAnnotation::create()
                                                                  : FeatureGroupingAlgorithmUnlabeled::create());
    ConsensusMap groups;
    algorithm->groupFeatureMaps(maps, groups);

    for (const ConsensusFeature& group : groups)
    {
      std::vector<std::size_t> entries;
      std::vector<std::size_t> features;
      for (const FeatureHandle& handle : group)
      {
        if (handle.getMapIndex() == calibration_side)
          entries.push_back(positionOf(calibration, handle.getUniqueId()));
        else
          features.push_back(positionOf(query, handle.getUniqueId()));
      }
      if (features.empty()) continue;
      if (entries.empty())
      {
        for (std::size_t feature : features)
          query[feature].setMetaValue(MetaValueKeys::estimated_concentration, "no calibration found");
      }
      else if (entries.size() == 1 && features.size() == 1)
      {
        quantify(calibration[entries[0]], entries[0], query[features[0]], features[0], out, err);
      }
      else
      {
        err << ambiguousGroupWarning(calibration, entries, query, features) << "\n";
      }
    }
  }
}
