/*
 * Stores and loads feature maps as featureXML by handing a FeatureXMLHandler to the shared XML
 * code.
 */
#include <Tarvex/FORMAT/FeatureXMLFile.h>

#include <Tarvex/FORMAT/HANDLERS/FeatureXMLHandler.h>

namespace Tarvex
{
  FeatureXMLFile::FeatureXMLFile() : Internal::XMLFile("/SCHEMAS/featureXML.xsd", Internal::MapXMLHandler::kVersion) {}

  void FeatureXMLFile::store(const String& filename, const FeatureMap& map) const
  {
    Internal::FeatureXMLHandler handler(map, filename);
    save_(filename, &handler);
  }

  void FeatureXMLFile::load(const String& filename, FeatureMap& map) const
  {
    // Parsed into a local map and moved over at the end, so an exception on the way leaves the
    // caller's map unchanged.
    FeatureMap loaded;
    Internal::FeatureXMLHandler handler(loaded, filename);
    Internal::MapXMLHandler::parse(filename, handler, "featureXML file");
    loaded.setLoadedFilePath(filename);
    loaded.setLoadedFileType(filename);
    map = std::move(loaded);
  }
}
