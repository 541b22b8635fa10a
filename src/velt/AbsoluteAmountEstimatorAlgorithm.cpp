#include "AbsoluteAmountEstimatorAlgorithm.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/ANALYSIS/IMS/IMSFeatureGroupingAlgorithmAnnotation.h>
#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithmUnlabeled.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/KERNEL/MapConversion.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <memory>
#include <optional>
#include <vector>
#include <ostream>

namespace Tarvex::AbsoluteAmountEstimatorAlgorithm
{
  namespace
  {
    constexpr std::uint64_t calibration_map = 0;

    std::unique_ptr<IMSExternalCalibrationBase> curveOfKind(const String& kind)
    {
      if (kind == "PWLinear") return std::make_unique<IMSExternalCalibrationPWLinear>();
      return std::make_unique<IMSExternalCalibrationPolynomial>();
    }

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

  void estimateConcentrations(const ConsensusMap& calibration, FeatureMap& query, bool group_by_annotation,
                              std::ostream& out, std::ostream& err)
  {
    // Grouping and lookup both need every query feature to carry an id.
    for (Feature& feature : query) feature.ensureUniqueId();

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
      std::optional<std::size_t> entry;
      std::vector<std::size_t> features;
      for (const FeatureHandle& handle : group)
      {
        if (handle.getMapIndex() == calibration_map)
          entry = positionOf(calibration, handle.getUniqueId());
        else
          features.push_back(positionOf(query, handle.getUniqueId()));
      }
      if (features.empty()) continue;
      if (!entry)
      {
        for (std::size_t feature : features)
          query[feature].setMetaValue(MetaValueKeys::estimated_concentration, "no calibration found");
      }
      else if (group.size() == 2)
      {
        quantify(calibration[*entry], *entry, query[features.back()], features.back(), out, err);
      }
    }
  }
}
