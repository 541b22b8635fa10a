#pragma once

#include <Tarvex/FORMAT/HANDLERS/MapXMLHandler.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

namespace Tarvex::Internal
{
  /// Reads a consensusXML document into a consensus map, or writes one from a consensus map
  /// (layout: docs/formats.md, schema: docs/consensusXML.xsd).
  class ConsensusXMLHandler : public MapXMLHandler
  {
  public:
    /// For reading into `map`, which should be empty.
    ConsensusXMLHandler(ConsensusMap& map, const String& filename);
    /// For writing `map`.
    ConsensusXMLHandler(const ConsensusMap& map, const String& filename);

    void writeDocument(std::ostream& os) override;

  private:
    void startElement_(int element, const XMLCh* name, const xercesc::Attributes& attributes) override;
    void endElement_(int element, const XMLCh* name) override;
    void startFileDescription_(const xercesc::Attributes& attributes);
    void startConsensusFeature_(const xercesc::Attributes& attributes);
    void startHandle_(const xercesc::Attributes& attributes);
    void writeConsensusFeature_(XMLWriter& xml, const ConsensusFeature& feature);

    ConsensusMap* map_ = nullptr;
    const ConsensusMap* cmap_ = nullptr;
    bool list_seen_ = false;
  };
}
