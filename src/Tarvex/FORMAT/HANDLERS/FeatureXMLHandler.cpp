/*
 * Converts between a FeatureMap and its XML form, including features nested inside features. On
 * reading, features_ holds the chain of open features from the outermost to the current one, and
 * meta_owners_ holds the targets for meta values; both grow at a start tag and shrink at the
 * matching end tag. Writing mirrors this with recursion, where the level argument plays the part
 * of the stack's size. Both directions stop at kMaxSubordinateDepth, so what is written stays
 * within the depth that can be read.
 */
#include <Tarvex/FORMAT/HANDLERS/FeatureXMLHandler.h>

#include <ostream>

namespace Tarvex::Internal
{
  FeatureXMLHandler::FeatureXMLHandler(FeatureMap& map, const String& filename)
      : MapXMLHandler(filename, featureXMLElements_()), map_(&map), cmap_(&map)
  {
  }

  // Leaves map_ out, so this handler is for writing; startElement_ and startFeature_ need map_.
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
        // The numbers alternate between RT and m/z, so an odd count leaves a point without its
        // second coordinate. An empty list passes and gives a hull without points.
        if (coordinates.size() % 2 != 0)
          failAttribute_(u"points", attributeAs_<String>(attributes, u"points"), "a list of RT and m/z pairs");
        ConvexHull2D::PointArrayType points(coordinates.size() / 2);
        // Four numbers "10 500 20 501" become two points, {10, 500} and {20, 501}.
        for (std::size_t i = 0; i < points.size(); ++i) points[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
        features_.back()->getConvexHulls().emplace_back().setHullPoints(std::move(points));
        break;
      }
      case SUBORDINATES:
        refuseUnknownAttributes_(attributes, {});
        // The size counts the open features. With a limit of 3, subordinates may open inside the
        // first and second feature of a chain but not inside the third.
        if (features_.size() >= kMaxSubordinateDepth)
          fail_("subordinate features are nested deeper than " +
                String(static_cast<unsigned long long>(kMaxSubordinateDepth)) + " levels");
        break;
      default: break;
    }
  }

  void FeatureXMLHandler::startFeature_(const xercesc::Attributes& attributes)
  {
    // A top-level feature is appended to the map, a nested one to the subordinates of the
    // innermost open feature.
    std::vector<Feature>& siblings = features_.empty() ? *map_ : features_.back()->getSubordinates();
    Feature& feature = siblings.emplace_back();
    readBaseFeature_(attributes, feature);
    // Appending to siblings may move earlier siblings, but those have ended and left the stack.
    // The open ancestors live in other vectors that do not grow meanwhile, so their pointers stay
    // valid.
    features_.push_back(&feature);
    meta_owners_.push_back(&feature);
  }

  void FeatureXMLHandler::endElement_(int element, const XMLCh*)
  {
    endSharedElement_(element);
    if (element == FEATURE)
    {
      // Makes the parent feature current again, or empties the stack after a top-level feature.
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
    XMLWriter xml(os, file_, "  ");
    writeMapStart_(xml, "featureMap", map.getUniqueId(), map.getIdentifier());
    writeDataProcessing_(xml, map.getDataProcessing());
    writeMetaValues_(xml, map);
    xml.start("featureList").open();
    for (const Feature& feature : map) writeFeature_(xml, feature, 0);
    xml.end();
    xml.end();
    xml.flush();
  }

  void FeatureXMLHandler::writeFeature_(XMLWriter& xml, const Feature& feature, std::size_t level)
  {
    // Levels count from 0, so a limit of 3 admits levels 0, 1 and 2, the same three nested
    // features that the reading side accepts.
    if (level >= kMaxSubordinateDepth)
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, file_,
                                          "subordinate features nested deeper than " +
                                              String(static_cast<unsigned long long>(kMaxSubordinateDepth)) +
                                              " levels cannot be stored");
    writeFeatureStart_(xml, "feature", feature);
    if (feature.getConvexHulls().empty() && feature.isMetaEmpty() && feature.getSubordinates().empty())
    {
      xml.empty();
      return;
    }
    xml.open();
    for (const ConvexHull2D& hull : feature.getConvexHulls())
    {
      // Flattens the points into the alternating RT and m/z list that the hull case of
      // startElement_ splits again.
      std::vector<double> coordinates;
      coordinates.reserve(2 * hull.getHullPoints().size());
      for (const ConvexHull2D::PointType& point : hull.getHullPoints())
      {
        coordinates.push_back(point[0]);
        coordinates.push_back(point[1]);
      }
      xml.start("hull").attribute("points", coordinates).empty();
    }
    writeMetaValues_(xml, feature);
    // An empty subordinates element is left out; reading gives the same feature without it.
    if (!feature.getSubordinates().empty())
    {
      xml.start("subordinates").open();
      for (const Feature& subordinate : feature.getSubordinates()) writeFeature_(xml, subordinate, level + 1);
      xml.end();
    }
    xml.end();
  }
}
