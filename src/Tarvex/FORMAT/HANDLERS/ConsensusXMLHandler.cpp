#include <Tarvex/FORMAT/HANDLERS/ConsensusXMLHandler.h>

#include <ostream>

namespace Tarvex::Internal
{
  ConsensusXMLHandler::ConsensusXMLHandler(ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename, consensusXMLElements_()), map_(&map), cmap_(&map)
  {
  }

  ConsensusXMLHandler::ConsensusXMLHandler(const ConsensusMap& map, const String& filename)
      : MapXMLHandler(filename, consensusXMLElements_()), cmap_(&map)
  {
  }

  // ---- reading ----

  void ConsensusXMLHandler::startElement_(int element, const XMLCh*, const xercesc::Attributes& attributes)
  {
    if (startSharedElement_(element, attributes, map_->getDataProcessing())) return;
    switch (element)
    {
      case CONSENSUS_MAP: startMap_(attributes, *map_); break;
      case FILE_DESCRIPTION: startFileDescription_(attributes); break;
      case CONSENSUS_FEATURE_LIST:
        refuseUnknownAttributes_(attributes, {});
        if (list_seen_) fail_("the document has more than one consensusFeatureList");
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
    meta_owners_.push_back(&feature);
  }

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
    if (element == CONSENSUS_MAP && !list_seen_) fail_("the document has no consensusFeatureList");
    if (element == CONSENSUS_FEATURE || element == CONSENSUS_MAP) meta_owners_.pop_back();
  }

  // ---- writing ----

  void ConsensusXMLHandler::writeDocument(std::ostream& os)
  {
    const ConsensusMap& map = *cmap_;
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<consensusMap";
    appendAttribute_("version", kVersion);
    appendIdAttribute_("unique_id", map.getUniqueId());
    if (!map.getIdentifier().empty()) appendAttribute_("document_id", map.getIdentifier());
    out_ += ">\n";
    for (const auto& [index, description] : map.getFileDescriptions())
    {
      out_ += "  <fileDescription";
      appendIdAttribute_("index", index);
      appendAttribute_("filename", description.filename);
      appendAttribute_("label", description.label);
      appendIdAttribute_("size", description.size);
      appendIdAttribute_("unique_id", description.unique_id);
      out_ += "/>\n";
    }
    writeDataProcessing_(map.getDataProcessing(), 1);
    writeMetaValues_(map, 1);
    out_ += "  <consensusFeatureList>\n";
    for (const ConsensusFeature& feature : map)
    {
      writeConsensusFeature_(feature);
      flush_(os);
    }
    out_ += "  </consensusFeatureList>\n</consensusMap>\n";
    flush_(os, true);
  }

  void ConsensusXMLHandler::writeConsensusFeature_(const ConsensusFeature& feature)
  {
    out_ += "    <consensusFeature";
    appendIdAttribute_("unique_id", feature.getUniqueId());
    appendDoubleAttribute_("rt", feature.getRT());
    appendDoubleAttribute_("mz", feature.getMZ());
    appendFloatAttribute_("intensity", feature.getIntensity());
    appendFloatAttribute_("width", feature.getWidth());
    appendFloatAttribute_("quality", feature.getQuality());
    appendIntAttribute_("charge", feature.getCharge());
    if (feature.empty() && feature.isMetaEmpty())
    {
      out_ += "/>\n";
      return;
    }
    out_ += ">\n";
    for (const FeatureHandle& handle : feature)
    {
      out_ += "      <handle";
      appendIdAttribute_("map_index", handle.getMapIndex());
      appendIdAttribute_("unique_id", handle.getUniqueId());
      appendDoubleAttribute_("rt", handle.getRT());
      appendDoubleAttribute_("mz", handle.getMZ());
      appendFloatAttribute_("intensity", handle.getIntensity());
      appendIntAttribute_("charge", handle.getCharge());
      out_ += "/>\n";
    }
    writeMetaValues_(feature, 3);
    out_ += "    </consensusFeature>\n";
  }
}
