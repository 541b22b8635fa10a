/*
 * Converts between a ConsensusMap and its XML form. On reading, startElement_ first offers an
 * element to the base class for the kinds both map formats share, then fills the map from the
 * rest. The stack meta_owners_ ties the two together: its top is the object that receives the meta
 * values being read, so what a start handler pushes endElement_ must pop. writeDocument walks the
 * map in one pass and emits the element and attribute names that the start handlers accept, so a
 * change on one side needs its match on the other.
 */
#include <Tarvex/FORMAT/HANDLERS/ConsensusXMLHandler.h>

#include <ostream>

namespace Tarvex::Internal
{
  // Sets both pointers, so this handler can read into the map and write it. Only the address is
  // kept, so the map must outlive the handler.
  ConsensusXMLHandler::ConsensusXMLHandler(ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename, consensusXMLElements_()), map_(&map), cmap_(&map)
  {
  }

  // Sets only cmap_, which is enough for writeDocument. The reading methods dereference map_ and
  // must not run on a handler built this way.
  ConsensusXMLHandler::ConsensusXMLHandler(const ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename, consensusXMLElements_()), cmap_(&map)
  {
  }

  // ---- reading ----

  void ConsensusXMLHandler::startElement_(int element, const XMLCh*, const xercesc::Attributes& attributes)
  {
    // True means the base class consumed a meta, item, dataProcessing or software element, which
    // leaves the switch with the elements of this format.
    if (startSharedElement_(element, attributes, map_->getDataProcessing())) return;
    switch (element)
    {
      case CONSENSUS_MAP: startMap_(attributes, *map_); break;
      case FILE_DESCRIPTION: startFileDescription_(attributes); break;
      case CONSENSUS_FEATURE_LIST:
        refuseUnknownAttributes_(attributes, {});
        if (list_seen_) fail_("the document has more than one consensusFeatureList");
        // Remembered for two checks: a second list fails here, and a missing one fails in
        // endElement_.
        list_seen_ = true;
        break;
      case CONSENSUS_FEATURE: startConsensusFeature_(attributes); break;
      case HANDLE: startHandle_(attributes); break;
      default: break;
    }
  }

  void ConsensusXMLHandler::startFileDescription_(const xercesc::Attributes& attributes)
  {
    refuseUnknownAttributes_(attributes, {u"index", u"filename", u"label", u"size", u"unique_id"});
    const std::uint64_t index = attributeAs_<std::uint64_t>(attributes, u"index");
    ConsensusMap::FileDescriptions& descriptions = map_->getFileDescriptions();
    // Checked before operator[] below, which would otherwise hand back the existing entry and let
    // the second description overwrite the first.
    if (descriptions.count(index) > 0)
      fail_("the file description " + String(static_cast<unsigned long long>(index)) + " appears twice");
    ConsensusMap::FileDescription& description = descriptions[index];
    description.filename = attributeAs_<String>(attributes, u"filename");
    description.label = attributeAs_<String>(attributes, u"label");
    description.size = attributeAs_<std::uint64_t>(attributes, u"size");
    description.unique_id = attributeAs_<std::uint64_t>(attributes, u"unique_id");
  }

  void ConsensusXMLHandler::startConsensusFeature_(const xercesc::Attributes& attributes)
  {
    ConsensusFeature& feature = map_->emplace_back();
    readBaseFeature_(attributes, feature);
    // Later meta elements go to this feature until endElement_ pops it. That happens before the
    // next feature is appended, so growth of the map cannot leave a stale pointer on the stack.
    meta_owners_.push_back(&feature);
  }

  // Adds the handle to the last feature of the map, which is the one still open because
  // consensusFeature elements do not nest.
  void ConsensusXMLHandler::startHandle_(const xercesc::Attributes& attributes)
  {
    refuseUnknownAttributes_(attributes, {u"map_index", u"unique_id", u"rt", u"mz", u"intensity", u"charge"});
    FeatureHandle handle;
    handle.setMapIndex(attributeAs_<std::uint64_t>(attributes, u"map_index"));
    handle.setUniqueId(attributeAs_<std::uint64_t>(attributes, u"unique_id"));
    handle.setRT(attributeAs_<double>(attributes, u"rt"));
    handle.setMZ(attributeAs_<double>(attributes, u"mz"));
    handle.setIntensity(attributeAs_<float>(attributes, u"intensity"));
    handle.setCharge(attributeAs_<int>(attributes, u"charge"));
    // Two handles of one map index and unique id would silently become one.
    if (!map_->back().insert(handle))
      fail_("the handle of map index " + String(static_cast<unsigned long long>(handle.getMapIndex())) +
            " and unique id " + String(static_cast<unsigned long long>(handle.getUniqueId())) + " appears twice");
  }

  void ConsensusXMLHandler::endElement_(int element, const XMLCh*)
  {
    endSharedElement_(element);
    // Only at the end tag of the map is it certain that no list will follow.
    if (element == CONSENSUS_MAP && !list_seen_) fail_("the document has no consensusFeatureList");
    // Undoes the pushes of startMap_ and startConsensusFeature_. Meta, software and dataProcessing
    // are balanced by endSharedElement_.
    if (element == CONSENSUS_FEATURE || element == CONSENSUS_MAP) meta_owners_.pop_back();
  }

  // ---- writing ----

  void ConsensusXMLHandler::writeDocument(std::ostream& os)
  {
    const ConsensusMap& map = *cmap_;
    XMLWriter xml(os, file_, "  ");
    writeMapStart_(xml, "consensusMap", map.getUniqueId(), map.getIdentifier());
    for (const auto& [index, description] : map.getFileDescriptions())
    {
      xml.start("fileDescription")
          .attribute("index", index)
          .attribute("filename", description.filename)
          .attribute("label", description.label)
          .attribute("size", description.size)
          .attribute("unique_id", description.unique_id)
          .empty();
    }
    writeDataProcessing_(xml, map.getDataProcessing());
    writeMetaValues_(xml, map);
    // Written even for a map without features, because reading rejects a document that lacks the
    // list.
    xml.start("consensusFeatureList").open();
    for (const ConsensusFeature& feature : map) writeConsensusFeature_(xml, feature);
    xml.end();
    xml.end();
    xml.flush();
  }

  void ConsensusXMLHandler::writeConsensusFeature_(XMLWriter& xml, const ConsensusFeature& feature)
  {
    writeFeatureStart_(xml, "consensusFeature", feature);
    // With neither handles nor meta values the start tag closes itself and no end tag may follow.
    if (feature.empty() && feature.isMetaEmpty())
    {
      xml.empty();
      return;
    }
    xml.open();
    for (const FeatureHandle& handle : feature)
    {
      xml.start("handle")
          .attribute("map_index", handle.getMapIndex())
          .attribute("unique_id", handle.getUniqueId())
          .attribute("rt", handle.getRT())
          .attribute("mz", handle.getMZ())
          .singleAttribute("intensity", handle.getIntensity())
          .attribute("charge", handle.getCharge())
          .empty();
    }
    writeMetaValues_(xml, feature);
    xml.end();
  }
}
