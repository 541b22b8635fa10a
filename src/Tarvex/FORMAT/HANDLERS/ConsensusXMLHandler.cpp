#include <Tarvex/FORMAT/HANDLERS/ConsensusXMLHandler.h>

#include <ostream>

namespace Tarvex::Internal
{
  ConsensusXMLHandler::ConsensusXMLHandler(ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename), map_(&map), cmap_(&map)
  {
  }

  ConsensusXMLHandler::ConsensusXMLHandler(const ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename), cmap_(&map)
  {
  }

  // ---- reading ----

  void ConsensusXMLHandler::startElement(const XMLCh*, const XMLCh*, const XMLCh* qname,
                                         const xercesc::Attributes& attributes)
  {
    element_name_ = qname;
    const Element element = elementOf_(qname);
    if (open_.empty() && element != CONSENSUS_MAP)
      fail_("not a consensusXML document: the root element is '" + StringManager::convert(qname) + "'");
    if (!startSharedElement_(element, attributes, map_->getDataProcessing()))
    {
      switch (element)
      {
        case CONSENSUS_MAP:
        {
          if (!open_.empty()) expectParent_({});
          const AttributeValues a = attributes_(attributes, {u"version", u"unique_id", u"document_id"});
          checkVersion_(a, 0);
          map_->setUniqueId(uniqueId_(a, 1));
          if (has_(a, 2)) map_->setIdentifier(text_(a, 2));
          meta_owners_.push_back(map_);
          break;
        }
        case FILE_DESCRIPTION:
          expectParent_({CONSENSUS_MAP});
          startFileDescription_(attributes);
          break;
        case CONSENSUS_FEATURE_LIST:
          expectParent_({CONSENSUS_MAP});
          attributes_(attributes, {});
          if (list_seen_) fail_("the document has more than one consensusFeatureList");
          list_seen_ = true;
          break;
        case CONSENSUS_FEATURE:
          expectParent_({CONSENSUS_FEATURE_LIST});
          startConsensusFeature_(attributes);
          break;
        case HANDLE:
          expectParent_({CONSENSUS_FEATURE});
          startHandle_(attributes);
          break;
        default:
          fail_("the element '" + StringManager::convert(qname) + "' does not belong to consensusXML");
      }
    }
    open_.push_back(element);
  }

  void ConsensusXMLHandler::startFileDescription_(const xercesc::Attributes& attributes)
  {
    const AttributeValues a = attributes_(attributes, {u"index", u"filename", u"label", u"size", u"unique_id"});
    const std::uint64_t index = uniqueId_(a, 0);
    ConsensusMap::FileDescriptions& descriptions = map_->getFileDescriptions();
    if (descriptions.count(index) > 0)
      fail_("the file description " + String(static_cast<unsigned long long>(index)) + " appears twice");
    ConsensusMap::FileDescription& description = descriptions[index];
    description.filename = text_(a, 1);
    description.label = text_(a, 2);
    description.size = uniqueId_(a, 3);
    description.unique_id = uniqueId_(a, 4);
  }

  void ConsensusXMLHandler::startConsensusFeature_(const xercesc::Attributes& attributes)
  {
    const AttributeValues a = attributes_(
        attributes, {u"unique_id", u"rt", u"mz", u"intensity", u"width", u"quality", u"charge"});
    ConsensusFeature& feature = map_->emplace_back();
    feature.setUniqueId(uniqueId_(a, 0));
    feature.setRT(double_(a, 1));
    feature.setMZ(double_(a, 2));
    feature.setIntensity(float_(a, 3));
    feature.setWidth(float_(a, 4));
    feature.setQuality(float_(a, 5));
    feature.setCharge(int_(a, 6));
    meta_owners_.push_back(&feature);
  }

  void ConsensusXMLHandler::startHandle_(const xercesc::Attributes& attributes)
  {
    const AttributeValues a =
        attributes_(attributes, {u"map_index", u"unique_id", u"rt", u"mz", u"intensity", u"charge"});
    FeatureHandle handle;
    handle.setMapIndex(uniqueId_(a, 0));
    handle.setUniqueId(uniqueId_(a, 1));
    handle.setRT(double_(a, 2));
    handle.setMZ(double_(a, 3));
    handle.setIntensity(float_(a, 4));
    handle.setCharge(int_(a, 5));
    // Two handles of one map index and unique id would silently become one.
    if (!map_->back().insert(handle))
      fail_("the handle of map index " + String(static_cast<unsigned long long>(handle.getMapIndex())) +
            " and unique id " + String(static_cast<unsigned long long>(handle.getUniqueId())) + " appears twice");
  }

  void ConsensusXMLHandler::endElement(const XMLCh*, const XMLCh*, const XMLCh*)
  {
    const Element element = open_.back();
    open_.pop_back();
    endSharedElement_(element);
    if (element == CONSENSUS_MAP && !list_seen_) fail_("the document has no consensusFeatureList");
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
    xml.start("consensusFeatureList").open();
    for (const ConsensusFeature& feature : map) writeConsensusFeature_(xml, feature);
    xml.end();
    xml.end();
    xml.flush();
  }

  void ConsensusXMLHandler::writeConsensusFeature_(XMLWriter& xml, const ConsensusFeature& feature)
  {
    writeFeatureStart_(xml, "consensusFeature", feature);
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
