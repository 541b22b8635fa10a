#pragma once

#include <Tarvex/FORMAT/HANDLERS/MapXMLHandler.h>
#include <Tarvex/KERNEL/FeatureMap.h>

namespace Tarvex::Internal
{
  /// Reads a featureXML document into a feature map, or writes one from a feature map
  /// (layout: docs/formats.md, schema: docs/featureXML.xsd).
  class FeatureXMLHandler : public MapXMLHandler
  {
  public:
    /// For reading into `map`, which should be empty.
    FeatureXMLHandler(FeatureMap& map, const String& filename);
    /// For writing `map`.
    FeatureXMLHandler(const FeatureMap& map, const String& filename);

    void writeDocument(std::ostream& os) override;

  private:
    void startElement_(int element, const XMLCh* name, const xercesc::Attributes& attributes) override;
    void endElement_(int element, const XMLCh* name) override;
    void startFeature_(const xercesc::Attributes& attributes);
    void writeFeature_(XMLWriter& xml, const Feature& feature, std::size_t level);

    FeatureMap* map_ = nullptr;
    const FeatureMap* cmap_ = nullptr;
    bool list_seen_ = false;
    /// The features being read, outermost first.
    std::vector<Feature*> features_;
  };
}
