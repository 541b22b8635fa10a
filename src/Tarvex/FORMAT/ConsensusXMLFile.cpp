/*
 * Stores and loads consensus maps as XML, leaving the format itself to ConsensusXMLHandler.
 */
#include <Tarvex/FORMAT/ConsensusXMLFile.h>

#include <Tarvex/FORMAT/HANDLERS/ConsensusXMLHandler.h>

namespace Tarvex
{
  ConsensusXMLFile::ConsensusXMLFile() : Internal::XMLFile("/SCHEMAS/consensusXML.xsd", Internal::MapXMLHandler::kVersion) {}

  void ConsensusXMLFile::store(const String& filename, const ConsensusMap& map) const
  {
    Internal::ConsensusXMLHandler handler(map, filename);
    save_(filename, &handler);
  }

  void ConsensusXMLFile::load(const String& filename, ConsensusMap& map) const
  {
    // Parsing into a local map leaves the caller's map untouched if the parse throws; it is
    // replaced only after success.
    ConsensusMap loaded;
    Internal::ConsensusXMLHandler handler(loaded, filename);
    Internal::MapXMLHandler::parse(filename, handler, "consensusXML file");
    loaded.setLoadedFilePath(filename);
    loaded.setLoadedFileType(filename);
    map = std::move(loaded);
  }
}
