#include <Tarvex/FORMAT/HANDLERS/FeatureXMLHandler.h>

#include <ostream>

namespace Tarvex::Internal
{
  FeatureXMLHandler::FeatureXMLHandler(FeatureMap& map, const String& filename)
      : MapXMLHandler(filename, featureXMLElements_()), map_(&map), cmap_(&map)
  {
  }

  FeatureXMLHandler::FeatureXMLHandler(const FeatureMap& map, const String& filename)
      : MapXMLHandler(filename, featureXMLElements_()), cmap_(&map)
  {
  }

  // ---- reading ----

  void FeatureXMLHandler::startElement_(int element, const XMLCh*, const xercesc::Attributes& attributes)
  {
    if (startSharedElement_(element, attributes, map_->getDataProcessing())) return;
    switch (element)
    {
      case FEATURE_MAP: startMap_(attributes, *map_); break;
      case FEATURE_LIST:
        refuseUnknownAttributes_(attributes, {});
        if (list_seen_) fail_("the document has more than one featureList");
        list_seen_ = true;
        break;
      case FEATURE: startFeature_(attributes); break;
      case HULL:
      {
        refuseUnknownAttributes_(attributes, {u"points"});
        const std::vector<double> coordinates = attributeAsDoubles_(attributes, u"points");
        if (coordinates.size() % 2 != 0)
          failAttribute_(u"points", attributeAs_<String>(attributes, u"points"), "a list of RT and m/z pairs");
        ConvexHull2D::PointArrayType points(coordinates.size() / 2);
        for (std::size_t i = 0; i < points.size(); ++i) points[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
        features_.back()->getConvexHulls().emplace_back().setHullPoints(std::move(points));
        break;
      }
      case SUBORDINATES:
        refuseUnknownAttributes_(attributes, {});
        if (features_.size() >= kMaxSubordinateDepth)
          fail_("subordinate features are nested deeper than " +
                String(static_cast<unsigned long long>(kMaxSubordinateDepth)) + " levels");
        break;
      default: break;
    }
  }

  void FeatureXMLHandler::startFeature_(const xercesc::Attributes& attributes)
  {
    std::vector<Feature>& siblings = features_.empty() ? *map_ : features_.back()->getSubordinates();
    Feature& feature = siblings.emplace_back();
    readBaseFeature_(attributes, feature);
    features_.push_back(&feature);
    meta_owners_.push_back(&feature);
  }

  void FeatureXMLHandler::endElement_(int element, const XMLCh*)
  {
    endSharedElement_(element);
    if (element == FEATURE)
    {
      features_.pop_back();
      meta_owners_.pop_back();
    }
    else if (element == FEATURE_MAP)
    {
      if (!list_seen_) fail_("the document has no featureList");
      meta_owners_.pop_back();
    }
  }

  // ---- writing ----

  void FeatureXMLHandler::writeDocument(std::ostream& os)
  {
    const FeatureMap& map = *cmap_;
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<featureMap";
    appendAttribute_("version", kVersion);
    appendIdAttribute_("unique_id", map.getUniqueId());
    if (!map.getIdentifier().empty()) appendAttribute_("document_id", map.getIdentifier());
    out_ += ">\n";
    writeDataProcessing_(map.getDataProcessing(), 1);
    writeMetaValues_(map, 1);
    out_ += "  <featureList>\n";
    for (const Feature& feature : map)
    {
      writeFeature_(os, feature, 2, 0);
      flush_(os);
    }
    out_ += "  </featureList>\n</featureMap>\n";
    flush_(os, true);
  }

  void FeatureXMLHandler::writeFeature_(std::ostream& os, const Feature& feature, std::size_t depth, std::size_t level)
  {
    if (level >= kMaxSubordinateDepth)
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, file_,
                                          "subordinate features nested deeper than " +
                                              String(static_cast<unsigned long long>(kMaxSubordinateDepth)) +
                                              " levels cannot be stored");
    indent_(depth);
    out_ += "<feature";
    appendIdAttribute_("unique_id", feature.getUniqueId());
    appendDoubleAttribute_("rt", feature.getRT());
    appendDoubleAttribute_("mz", feature.getMZ());
    appendFloatAttribute_("intensity", feature.getIntensity());
    appendFloatAttribute_("width", feature.getWidth());
    appendFloatAttribute_("quality", feature.getOverallQuality());
    appendIntAttribute_("charge", feature.getCharge());
    if (feature.getConvexHulls().empty() && feature.isMetaEmpty() && feature.getSubordinates().empty())
    {
      out_ += "/>\n";
      return;
    }
    out_ += ">\n";
    for (const ConvexHull2D& hull : feature.getConvexHulls())
    {
      indent_(depth + 1);
      out_ += "<hull points=\"";
      bool first = true;
      for (const ConvexHull2D::PointType& point : hull.getHullPoints())
      {
        if (!first) out_ += ' ';
        first = false;
        appendDouble_(point[0]);
        out_ += ' ';
        appendDouble_(point[1]);
      }
      out_ += "\"/>\n";
    }
    writeMetaValues_(feature, depth + 1);
    if (!feature.getSubordinates().empty())
    {
      indent_(depth + 1);
      out_ += "<subordinates>\n";
      for (const Feature& subordinate : feature.getSubordinates())
      {
        writeFeature_(os, subordinate, depth + 2, level + 1);
        flush_(os);
      }
      indent_(depth + 1);
      out_ += "</subordinates>\n";
    }
    indent_(depth);
    out_ += "</feature>\n";
  }
}
