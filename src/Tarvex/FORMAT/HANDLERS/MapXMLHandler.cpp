/*
 * Holds what the feature and consensus formats have in common: their element tables, the reading
 * of shared attributes and elements, and the matching writers. A derived handler passes its start
 * and end tags to startSharedElement_ and endSharedElement_ and treats the remaining elements
 * itself. Meta values are collected in the meta_ members between the start and end of a meta
 * element, then stored in the object on top of meta_owners_. That stack must hold an owner before
 * the first meta element arrives, which startMap_ ensures by pushing the map.
 */
#include <Tarvex/FORMAT/HANDLERS/MapXMLHandler.h>

#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace Tarvex::Internal
{
  namespace
  {
    bool isXMLSpace(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    /// Calls `item` with every whitespace-separated word of `text` until it returns false;
    /// false then.
    template <typename Item>
    bool forEachWord(std::u16string_view text, Item&& item)
    {
      // Strips leading space, measures one word, hands it over and cuts it off. For " 12 7 " the
      // item sees "12" and then "7", and the trailing space is stripped in a third round.
      while (true)
      {
        while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
        // Tested after stripping, so empty or blank text succeeds without a call to the item.
        if (text.empty()) return true;
        std::size_t end = 0;
        while (end < text.size() && !isXMLSpace(text[end])) ++end;
        if (!item(text.substr(0, end))) return false;
        text.remove_prefix(end);
      }
    }

    // Pairs a value type with its spelling in the type attribute of a meta element.
    struct TypeName
    {
      DataValue::DataType type;
      const char* name;
    };
    // Used in both directions: startMeta_ looks up the type by name, writeMetaValues_ the name by
    // type. A type missing here could be neither read nor written with a type attribute.
    constexpr TypeName kTypeNames[] = {
        {DataValue::STRING_VALUE, "string"},    {DataValue::INT_VALUE, "int"},
        {DataValue::DOUBLE_VALUE, "double"},    {DataValue::STRING_LIST, "stringList"},
        {DataValue::INT_LIST, "intList"},       {DataValue::DOUBLE_LIST, "doubleList"},
        {DataValue::EMPTY_VALUE, "empty"},
    };

    // Decides whether a meta value is built from item children or has to do without them.
    bool isList(DataValue::DataType type)
    {
      return type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
    }

  }

  // The table is passed on by address, so it must outlive the handler; the function-local statics
  // below do.
  MapXMLHandler::MapXMLHandler(const String& filename, const XMLElementTable& elements)
      : SAXHandler(filename, kVersion, &elements)
  {
  }

  // Each row gives an element's code, its name and the names of its allowed parents, separated by
  // spaces and empty for the root. Because feature may stand in subordinates and subordinates in
  // feature, features can nest to any depth as far as this table goes. It is built on the first
  // call and shared by later handlers.
  const XMLElementTable& MapXMLHandler::featureXMLElements_()
  {
    static const XMLElementTable table("a featureXML document",
                                       {{FEATURE_MAP, u"featureMap", u""},
                                        {DATA_PROCESSING, u"dataProcessing", u"featureMap"},
                                        {SOFTWARE, u"software", u"dataProcessing"},
                                        {META, u"meta", u"featureMap dataProcessing software feature"},
                                        {ITEM, u"item", u"meta"},
                                        {FEATURE_LIST, u"featureList", u"featureMap"},
                                        {FEATURE, u"feature", u"featureList subordinates"},
                                        {HULL, u"hull", u"feature"},
                                        {SUBORDINATES, u"subordinates", u"feature"}});
    return table;
  }

  // Unlike the feature table, this one has no cycle: a consensusFeature stands only in the list,
  // and its handles have no children.
  const XMLElementTable& MapXMLHandler::consensusXMLElements_()
  {
    static const XMLElementTable table("a consensusXML document",
                                       {{CONSENSUS_MAP, u"consensusMap", u""},
                                        {FILE_DESCRIPTION, u"fileDescription", u"consensusMap"},
                                        {DATA_PROCESSING, u"dataProcessing", u"consensusMap"},
                                        {SOFTWARE, u"software", u"dataProcessing"},
                                        {META, u"meta", u"consensusMap dataProcessing software consensusFeature"},
                                        {ITEM, u"item", u"meta"},
                                        {CONSENSUS_FEATURE_LIST, u"consensusFeatureList", u"consensusMap"},
                                        {CONSENSUS_FEATURE, u"consensusFeature", u"consensusFeatureList"},
                                        {HANDLE, u"handle", u"consensusFeature"}});
    return table;
  }

  // The file is checked before the parser starts, so an unreadable input is reported by that
  // check. The text in what is handed to the reader along with the handler.
  void MapXMLHandler::parse(const String& filename, MapXMLHandler& handler, const String& what)
  {
    File::checkReadableInput(filename);
    SAX2Reader(false).parseFile(filename, handler, what);
  }

  // ---- reading ----

  std::vector<double> MapXMLHandler::attributeAsDoubles_(const xercesc::Attributes& attributes,
                                                         const XMLCh* name) const
  {
    const XMLCh* text = valueOf_(attributes, name);
    if (text == nullptr) attributeAs_<String>(attributes, name); // fails: the attribute is required
    std::vector<double> values;
    // Each word gets a new slot at the end of the vector, which readNumber fills through the
    // reference. The first word that is no number ends the loop and fails the attribute, so a
    // partial list is not returned.
    if (!forEachWord(text, [&](std::u16string_view word) { return readNumber(word, values.emplace_back()); }))
      failAttribute_(name, StringManager::convert(text), "a list of numbers");
    return values;
  }

  // The three references are different sides of one map: both callers pass the same object for the
  // last three parameters, which keeps this method independent of the map type.
  void MapXMLHandler::startMap_(const xercesc::Attributes& attributes, MetaInfoInterface& meta,
                                UniqueIdInterface& ids, DocumentIdentifier& document)
  {
    refuseUnknownAttributes_(attributes, {u"version", u"unique_id", u"document_id"});
    const String version = attributeAs_<String>(attributes, u"version");
    // The dot matters: "1" and "1.4" pass, while "10" and "2.0" are refused.
    if (version != "1" && !version.hasPrefix("1."))
      fail_("the document has the version '" + printable(version) + "'; this reader knows version 1");
    ids.setUniqueId(attributeAs_<std::uint64_t>(attributes, u"unique_id"));
    if (String id; optionalAttributeAs_(id, attributes, u"document_id")) document.setIdentifier(id);
    // Becomes the bottom of the owner stack and stays there until the derived endElement_ sees the
    // end of the map.
    meta_owners_.push_back(&meta);
  }

  // Reads the attributes that features and consensus features share. All seven are required, while
  // anything else on the element is refused. The caller pushes the feature on meta_owners_, since
  // this method is const.
  void MapXMLHandler::readBaseFeature_(const xercesc::Attributes& attributes, BaseFeature& feature) const
  {
    refuseUnknownAttributes_(attributes, {u"unique_id", u"rt", u"mz", u"intensity", u"width", u"quality", u"charge"});
    feature.setUniqueId(attributeAs_<std::uint64_t>(attributes, u"unique_id"));
    feature.setRT(attributeAs_<double>(attributes, u"rt"));
    feature.setMZ(attributeAs_<double>(attributes, u"mz"));
    feature.setIntensity(attributeAs_<float>(attributes, u"intensity"));
    feature.setWidth(attributeAs_<float>(attributes, u"width"));
    feature.setQuality(attributeAs_<float>(attributes, u"quality"));
    feature.setCharge(attributeAs_<int>(attributes, u"charge"));
  }

  // Returns true when the element was handled here, and false when the derived class has to treat
  // it.
  bool MapXMLHandler::startSharedElement_(int element, const xercesc::Attributes& attributes,
                                          std::vector<DataProcessing>& processing)
  {
    switch (element)
    {
      case META: startMeta_(attributes); return true;
      case ITEM:
        // startMeta_ sets the type and endMeta_ resets it to empty, so an item is accepted only
        // while a list value is open.
        if (!isList(meta_type_)) fail_("only list meta values have items");
        refuseUnknownAttributes_(attributes, {u"value"});
        if (meta_type_ == DataValue::STRING_LIST)
          meta_strings_.push_back(attributeAs_<String>(attributes, u"value"));
        else if (meta_type_ == DataValue::INT_LIST)
          meta_ints_.push_back(attributeAs_<int>(attributes, u"value"));
        else
          meta_doubles_.push_back(attributeAs_<double>(attributes, u"value"));
        return true;
      case DATA_PROCESSING: startDataProcessing_(attributes, processing); return true;
      case SOFTWARE:
      {
        // The flag covers one processing record; endSharedElement_ clears it at the record's end
        // so that the next record can have its own software.
        if (software_seen_) fail_("a processing record has one software");
        software_seen_ = true;
        refuseUnknownAttributes_(attributes, {u"name", u"version"});
        // The last record is the open one, because startDataProcessing_ appends it and records do
        // not nest.
        Software& software = processing.back().getSoftware();
        software.setName(attributeAs_<String>(attributes, u"name"));
        software.setVersion(attributeAs_<String>(attributes, u"version"));
        // Meta values inside software belong to the software. Popping it at the end tag makes the
        // processing record the owner again.
        meta_owners_.push_back(&software);
        return true;
      }
      default: return false;
    }
  }

  // Pops exactly what startSharedElement_ pushed. The map and its features are left for the
  // derived class to pop.
  void MapXMLHandler::endSharedElement_(int element)
  {
    switch (element)
    {
      case META: endMeta_(); break;
      case DATA_PROCESSING:
        software_seen_ = false;
        meta_owners_.pop_back();
        break;
      case SOFTWARE: meta_owners_.pop_back(); break;
      default: break;
    }
  }

  void MapXMLHandler::startMeta_(const xercesc::Attributes& attributes)
  {
    refuseUnknownAttributes_(attributes, {u"key", u"type", u"value", u"unit"});
    meta_key_ = attributeAs_<String>(attributes, u"key");
    // The value is stored only in endMeta_, so this looks at the values already finished for the
    // same owner. Equal keys on different owners do not clash.
    if (meta_owners_.back()->metaValueExists(meta_key_))
      fail_("the meta value '" + printable(meta_key_) + "' appears twice");

    const String type = attributeAs_<String>(attributes, u"type");
    // Needs its own flag for success, since the initial empty type is also a legal entry of the
    // table.
    meta_type_ = DataValue::EMPTY_VALUE;
    bool known = false;
    for (const TypeName& entry : kTypeNames)
    {
      if (type != entry.name) continue;
      meta_type_ = entry.type;
      known = true;
    }
    if (!known) failAttribute_(u"type", type, "a meta value type");

    // Lists take their content from items and an empty value has none, so a value attribute here
    // would contradict the type.
    if ((isList(meta_type_) || meta_type_ == DataValue::EMPTY_VALUE) && hasAttribute_(attributes, u"value"))
      fail_("the " + type + " meta value '" + printable(meta_key_) + "' has no value attribute");
    switch (meta_type_)
    {
      case DataValue::STRING_VALUE: meta_value_ = DataValue(attributeAs_<String>(attributes, u"value")); break;
      // Single integers are read as long long, whereas the items of an integer list are read as
      // int.
      case DataValue::INT_VALUE: meta_value_ = DataValue(attributeAs_<long long>(attributes, u"value")); break;
      case DataValue::DOUBLE_VALUE: meta_value_ = DataValue(attributeAs_<double>(attributes, u"value")); break;
      // Lists also start out empty here; endMeta_ replaces the placeholder once the items are
      // known.
      default: meta_value_ = DataValue(); break;
    }
    // Cleared first because the attribute is optional, and a unit left from the previous meta
    // value must not carry over.
    meta_unit_.clear();
    optionalAttributeAs_(meta_unit_, attributes, u"unit");
    meta_strings_.clear();
    meta_ints_.clear();
    meta_doubles_.clear();
  }

  // Completes the value when its end tag arrives, the first moment at which a list has all its
  // items. A list without items is stored as an empty list of its type.
  void MapXMLHandler::endMeta_()
  {
    switch (meta_type_)
    {
      case DataValue::STRING_LIST: meta_value_ = DataValue(meta_strings_); break;
      case DataValue::INT_LIST: meta_value_ = DataValue(meta_ints_); break;
      case DataValue::DOUBLE_LIST: meta_value_ = DataValue(meta_doubles_); break;
      default: break;
    }
    // Set after the switch, because assigning the list there replaces the whole value and would
    // drop a unit set earlier.
    if (!meta_unit_.empty()) meta_value_.setUnit(meta_unit_);
    meta_owners_.back()->setMetaValue(meta_key_, meta_value_);
    meta_type_ = DataValue::EMPTY_VALUE;
  }

  void MapXMLHandler::startDataProcessing_(const xercesc::Attributes& attributes,
                                           std::vector<DataProcessing>& processing)
  {
    refuseUnknownAttributes_(attributes, {u"completion_time", u"actions"});
    // The previous record has already left meta_owners_ when the vector grows, so no pointer on
    // the stack refers into the old storage.
    DataProcessing& record = processing.emplace_back();
    DateTime time;
    if (optionalAttributeAs_(time, attributes, u"completion_time")) record.setCompletionTime(time);
    if (const XMLCh* actions = valueOf_(attributes, u"actions"))
    {
      auto action = [&record](std::u16string_view word) {
        int code = -1;
        // The range is checked before the cast, so only codes from 0 up to but not including
        // SIZE_OF_PROCESSINGACTION become enum values. In "2 -1" the first word is inserted and
        // the second fails the attribute.
        if (!readNumber(word, code) || code < 0 || code >= static_cast<int>(DataProcessing::SIZE_OF_PROCESSINGACTION))
          return false;
        record.getProcessingActions().insert(static_cast<DataProcessing::ProcessingAction>(code));
        return true;
      };
      if (!forEachWord(actions, action))
        failAttribute_(u"actions", StringManager::convert(actions), "a list of processing action codes");
    }
    meta_owners_.push_back(&record);
  }

  // ---- writing ----

  void MapXMLHandler::writeMapStart_(XMLWriter& xml, const char* element, std::uint64_t unique_id,
                                     const String& document_id)
  {
    // Writes the declaration and opens the root element, leaving it open; the caller adds the
    // content and ends it.
    xml.declaration("UTF-8");
    xml.start(element).attribute("version", kVersion).attribute("unique_id", unique_id);
    // Left out when empty, which startMap_ accepts because it reads this attribute as optional.
    if (!document_id.empty()) xml.attribute("document_id", document_id);
    xml.open();
  }

  // Leaves the start tag unfinished on purpose. The caller must follow with empty() for a feature
  // without children or open() for one with children.
  void MapXMLHandler::writeFeatureStart_(XMLWriter& xml, const char* element, const BaseFeature& feature)
  {
    xml.start(element)
        .attribute("unique_id", feature.getUniqueId())
        .attribute("rt", feature.getRT())
        .attribute("mz", feature.getMZ())
        .singleAttribute("intensity", feature.getIntensity())
        .singleAttribute("width", feature.getWidth())
        .singleAttribute("quality", feature.getQuality())
        .attribute("charge", feature.getCharge());
  }

  // Writes one meta element per value. Scalars keep their content in the value attribute, lists in
  // item children, and an empty value has the type alone.
  void MapXMLHandler::writeMetaValues_(XMLWriter& xml, const MetaInfoInterface& meta)
  {
    for (const auto& [key, value] : meta.metaValues())
    {
      const DataValue::DataType type = value.valueType();
      xml.start("meta").attribute("key", key);
      for (const TypeName& entry : kTypeNames)
        if (entry.type == type) xml.attribute("type", entry.name);
      const bool scalar =
          type == DataValue::STRING_VALUE || type == DataValue::INT_VALUE || type == DataValue::DOUBLE_VALUE;
      if (scalar) xml.attribute("value", value);
      // Has to come before the items, since attributes can be added only while the start tag is
      // unfinished.
      if (value.hasUnit()) xml.attribute("unit", value.getUnit());
      if (type == DataValue::STRING_LIST)
        writeItems_(xml, value.toStringList());
      else if (type == DataValue::INT_LIST)
        writeItems_(xml, value.toIntList());
      else if (type == DataValue::DOUBLE_LIST)
        writeItems_(xml, value.toDoubleList());
      else
        xml.empty();
    }
  }

  // Finishes the meta element that writeMetaValues_ started, on both paths, so the caller must not
  // end it again. An empty list closes the tag at once and keeps its type through the type
  // attribute.
  template <typename List>
  void MapXMLHandler::writeItems_(XMLWriter& xml, const List& items)
  {
    if (items.empty())
    {
      xml.empty();
      return;
    }
    xml.open();
    for (const auto& item : items) xml.start("item").attribute("value", item).empty();
    xml.end();
  }

  void MapXMLHandler::writeDataProcessing_(XMLWriter& xml, const std::vector<DataProcessing>& records)
  {
    for (const DataProcessing& record : records)
    {
      xml.start("dataProcessing");
      // A record without a valid time gets no attribute, and reading then leaves its time unset.
      if (record.getCompletionTime().isValid()) xml.attribute("completion_time", record.getCompletionTime().toUTCText());
      if (!record.getProcessingActions().empty())
      {
        String actions;
        for (DataProcessing::ProcessingAction action : record.getProcessingActions())
        {
          // The separator goes in front of every code but the first, so the codes 1 and 4 give "1
          // 4", which startDataProcessing_ splits at the space.
          if (!actions.empty()) actions += ' ';
          actions += String(static_cast<int>(action));
        }
        xml.attribute("actions", actions);
      }
      xml.open();

      const Software& software = record.getSoftware();
      // Written for every record, even when name and version are empty, since reading requires
      // both attributes on a software element.
      xml.start("software").attribute("name", software.getName()).attribute("version", software.getVersion());
      if (software.isMetaEmpty())
      {
        xml.empty();
      }
      else
      {
        xml.open();
        writeMetaValues_(xml, software);
        xml.end();
      }
      // Follows the end of software, so these values are read back as belonging to the record.
      writeMetaValues_(xml, record);
      xml.end();
    }
  }
}
