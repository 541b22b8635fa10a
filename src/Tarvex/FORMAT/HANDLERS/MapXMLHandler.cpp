#include <Tarvex/FORMAT/HANDLERS/MapXMLHandler.h>

#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>


#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace Tarvex::Internal
{
  namespace
  {
    constexpr std::size_t kFlushSize = std::size_t(1) << 20;
    /// Longer attribute texts are no number of ours, whatever they hold.
    constexpr std::size_t kMaxNumberText = 64;

    bool isXMLSpace(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    /// The ASCII text of `text` without surrounding blanks in `buffer`; false when it is too long
    /// or not ASCII (and so no number).
    bool narrowNumber(std::u16string_view text, char (&buffer)[kMaxNumberText], std::string_view& result)
    {
      while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
      while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
      if (text.size() >= kMaxNumberText) return false;
      for (std::size_t i = 0; i < text.size(); ++i)
      {
        if (text[i] >= 0x80) return false;
        buffer[i] = static_cast<char>(text[i]);
      }
      result = std::string_view(buffer, text.size());
      return true;
    }

    template <typename T>
    bool parseNumber(std::u16string_view text, T& value)
    {
      char buffer[kMaxNumberText];
      std::string_view ascii;
      if (!narrowNumber(text, buffer, ascii) || ascii.empty()) return false;
      const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
      return error == std::errc() && end == ascii.data() + ascii.size();
    }

    /// Whether XML 1.0 can hold `text` as it is: well-formed UTF-8 without control characters
    /// other than tab and line ends, and without the non-characters U+FFFE and U+FFFF.
    bool isStorable(std::string_view text)
    {
      const auto* s = reinterpret_cast<const unsigned char*>(text.data());
      const std::size_t n = text.size();
      for (std::size_t i = 0; i < n;)
      {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
          ++i;
          continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
          length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
        {
          length = 3;
          if (c == 0xE0) low = 0xA0;  // no overlong forms
          if (c == 0xED) high = 0x9F; // no surrogates
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
          length = 4;
          if (c == 0xF0) low = 0x90;
          if (c == 0xF4) high = 0x8F; // nothing above U+10FFFF
        }
        else
          return false;
        if (i + length > n || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
          if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        if (c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) return false;
        i += length;
      }
      return true;
    }

    bool needsEscaping(std::string_view text)
    {
      for (const char c : text)
      {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return true;
      }
      return false;
    }

    /// The text with every byte that is no printable ASCII shown as "?", for messages.
    String printable(const String& text)
    {
      String result = text.substr(0, 100);
      for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
      return text.size() > 100 ? result + "..." : result;
    }

    struct TypeName
    {
      DataValue::DataType type;
      const char* name;
    };
    constexpr TypeName kTypeNames[] = {
        {DataValue::STRING_VALUE, "string"},    {DataValue::INT_VALUE, "int"},
        {DataValue::DOUBLE_VALUE, "double"},    {DataValue::STRING_LIST, "stringList"},
        {DataValue::INT_LIST, "intList"},       {DataValue::DOUBLE_LIST, "doubleList"},
        {DataValue::EMPTY_VALUE, "empty"},
    };

    bool isList(DataValue::DataType type)
    {
      return type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
    }

    struct ElementName
    {
      std::u16string_view name;
      int element;
    };
  }

  MapXMLHandler::MapXMLHandler(const String& filename) : XMLHandler(filename, kVersion) {}

  void MapXMLHandler::parse(const String& filename, MapXMLHandler& handler, const String& what)
  {
    File::checkReadableInput(filename);
    try
    {
      SAX2Reader(false).parseFile(filename, handler, what);
    }
    catch (const xercesc::SAXException& exception)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                  "cannot read the " + what + ": " + StringManager::convert(exception.getMessage()));
    }
    catch (const xercesc::OutOfMemoryException&)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                  "cannot read the " + what + ": the XML parser ran out of memory");
    }
  }

  void MapXMLHandler::error(const xercesc::SAXParseException& exception) { XMLHandler::fatalError(exception); }

  MapXMLHandler::Element MapXMLHandler::elementOf_(const XMLCh* qname)
  {
    static constexpr ElementName kNames[] = {
        {u"meta", META},
        {u"item", ITEM},
        {u"dataProcessing", DATA_PROCESSING},
        {u"software", SOFTWARE},
        {u"featureMap", FEATURE_MAP},
        {u"featureList", FEATURE_LIST},
        {u"feature", FEATURE},
        {u"hull", HULL},
        {u"subordinates", SUBORDINATES},
        {u"consensusMap", CONSENSUS_MAP},
        {u"fileDescription", FILE_DESCRIPTION},
        {u"consensusFeatureList", CONSENSUS_FEATURE_LIST},
        {u"consensusFeature", CONSENSUS_FEATURE},
        {u"handle", HANDLE},
    };
    const std::u16string_view name(qname);
    for (const ElementName& entry : kNames)
      if (entry.name == name) return static_cast<Element>(entry.element);
    return UNKNOWN_ELEMENT;
  }

  // ---- reading ----

  void MapXMLHandler::fail_(const String& message) const
  {
    if (locator_ == nullptr) XMLHandler::fatalError(LOAD, message);
    XMLHandler::fatalError(LOAD, message, static_cast<unsigned int>(locator_->getLineNumber()),
                           static_cast<unsigned int>(locator_->getColumnNumber()));
  }

  void MapXMLHandler::expectParent_(std::initializer_list<Element> parents) const
  {
    const Element parent = open_.empty() ? UNKNOWN_ELEMENT : open_.back();
    for (Element allowed : parents)
      if (allowed == parent && !open_.empty()) return;
    fail_("the element '" + StringManager::convert(element_name_) + "' is not allowed here");
  }

  MapXMLHandler::AttributeValues MapXMLHandler::attributes_(const xercesc::Attributes& attributes,
                                                            std::initializer_list<std::u16string_view> names) const
  {
    AttributeValues result;
    std::copy(names.begin(), names.end(), result.names.begin());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
    {
      const std::u16string_view name(attributes.getQName(i));
      std::size_t k = 0;
      while (k < names.size() && result.names[k] != name) ++k;
      if (k == names.size())
        fail_("the element '" + StringManager::convert(element_name_) + "' has an unknown attribute '" +
              StringManager::convert(attributes.getQName(i)) + "'");
      result.values[k] = attributes.getValue(i);
    }
    return result;
  }

  const XMLCh* MapXMLHandler::required_(const AttributeValues& a, std::size_t i) const
  {
    if (a.values[i] == nullptr)
      fail_("the element '" + StringManager::convert(element_name_) + "' lacks the required attribute '" +
            StringManager::convert(a.names[i].data(), a.names[i].size()) + "'");
    return a.values[i];
  }

  void MapXMLHandler::badValue_(const AttributeValues& a, std::size_t i, const String& expected) const
  {
    fail_("the attribute '" + StringManager::convert(a.names[i].data(), a.names[i].size()) + "' of element '" +
          StringManager::convert(element_name_) + "' is not " + expected + ": '" +
          printable(StringManager::convert(a.values[i])) + "'");
  }

  String MapXMLHandler::text_(const AttributeValues& a, std::size_t i) const
  {
    return StringManager::convert(required_(a, i));
  }

  template <typename T>
  T MapXMLHandler::number_(const AttributeValues& a, std::size_t i, const char* expected) const
  {
    T value{};
    if (!parseNumber(std::u16string_view(required_(a, i)), value)) badValue_(a, i, expected);
    return value;
  }

  double MapXMLHandler::double_(const AttributeValues& a, std::size_t i) const
  {
    return number_<double>(a, i, "a number");
  }

  float MapXMLHandler::float_(const AttributeValues& a, std::size_t i) const
  {
    return number_<float>(a, i, "a single-precision number");
  }

  int MapXMLHandler::int_(const AttributeValues& a, std::size_t i) const
  {
    return number_<int>(a, i, "a 32-bit integer");
  }

  std::uint64_t MapXMLHandler::uniqueId_(const AttributeValues& a, std::size_t i) const
  {
    return number_<std::uint64_t>(a, i, "a 64-bit unsigned number");
  }

  std::vector<double> MapXMLHandler::doubles_(const AttributeValues& a, std::size_t i) const
  {
    std::u16string_view text(required_(a, i));
    std::vector<double> values;
    while (true)
    {
      while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
      if (text.empty()) break;
      std::size_t end = 0;
      while (end < text.size() && !isXMLSpace(text[end])) ++end;
      double value = 0.0;
      if (!parseNumber(text.substr(0, end), value)) badValue_(a, i, "a list of numbers");
      values.push_back(value);
      text.remove_prefix(end);
    }
    return values;
  }

  void MapXMLHandler::checkVersion_(const AttributeValues& a, std::size_t i) const
  {
    const String version = text_(a, i);
    if (version != "1" && !version.hasPrefix("1."))
      fail_("the document has the version '" + printable(version) + "'; this reader knows version 1");
  }

  bool MapXMLHandler::startSharedElement_(Element element, const xercesc::Attributes& attributes,
                                          std::vector<DataProcessing>& processing)
  {
    switch (element)
    {
      case META:
        expectParent_({FEATURE_MAP, CONSENSUS_MAP, DATA_PROCESSING, SOFTWARE, FEATURE, CONSENSUS_FEATURE});
        startMeta_(attributes);
        return true;
      case ITEM:
      {
        expectParent_({META});
        if (!isList(meta_type_)) fail_("only list meta values have items");
        const AttributeValues a = attributes_(attributes, {u"value"});
        if (meta_type_ == DataValue::STRING_LIST)
          meta_strings_.push_back(text_(a, 0));
        else if (meta_type_ == DataValue::INT_LIST)
          meta_ints_.push_back(int_(a, 0));
        else
          meta_doubles_.push_back(double_(a, 0));
        return true;
      }
      case DATA_PROCESSING:
        expectParent_({FEATURE_MAP, CONSENSUS_MAP});
        startDataProcessing_(attributes, processing);
        return true;
      case SOFTWARE:
      {
        expectParent_({DATA_PROCESSING});
        if (software_seen_) fail_("a processing record has one software");
        software_seen_ = true;
        const AttributeValues a = attributes_(attributes, {u"name", u"version"});
        Software& software = processing.back().getSoftware();
        software.setName(text_(a, 0));
        software.setVersion(text_(a, 1));
        meta_owners_.push_back(&software);
        return true;
      }
      default:
        return false;
    }
  }

  void MapXMLHandler::endSharedElement_(Element element)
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
    const AttributeValues a = attributes_(attributes, {u"key", u"type", u"value", u"unit"});
    meta_key_ = text_(a, 0);
    if (meta_owners_.back()->metaValueExists(meta_key_))
      fail_("the meta value '" + printable(meta_key_) + "' appears twice");

    const String type = text_(a, 1);
    meta_type_ = DataValue::EMPTY_VALUE;
    bool known = false;
    for (const TypeName& entry : kTypeNames)
    {
      if (type != entry.name) continue;
      meta_type_ = entry.type;
      known = true;
    }
    if (!known) badValue_(a, 1, "a meta value type");

    const bool has_value = has_(a, 2);
    if (isList(meta_type_) || meta_type_ == DataValue::EMPTY_VALUE)
    {
      if (has_value) fail_("the " + type + " meta value '" + printable(meta_key_) + "' has no value attribute");
    }
    switch (meta_type_)
    {
      case DataValue::STRING_VALUE: meta_value_ = DataValue(text_(a, 2)); break;
      case DataValue::INT_VALUE: meta_value_ = DataValue(number_<long long>(a, 2, "a 64-bit integer")); break;
      case DataValue::DOUBLE_VALUE: meta_value_ = DataValue(double_(a, 2)); break;
      default: meta_value_ = DataValue(); break;
    }
    meta_unit_.clear();
    if (has_(a, 3)) meta_unit_ = text_(a, 3);
    meta_strings_.clear();
    meta_ints_.clear();
    meta_doubles_.clear();
  }

  void MapXMLHandler::endMeta_()
  {
    switch (meta_type_)
    {
      case DataValue::STRING_LIST: meta_value_ = DataValue(meta_strings_); break;
      case DataValue::INT_LIST: meta_value_ = DataValue(meta_ints_); break;
      case DataValue::DOUBLE_LIST: meta_value_ = DataValue(meta_doubles_); break;
      default: break;
    }
    if (!meta_unit_.empty()) meta_value_.setUnit(meta_unit_);
    meta_owners_.back()->setMetaValue(meta_key_, meta_value_);
    meta_type_ = DataValue::EMPTY_VALUE;
  }

  void MapXMLHandler::startDataProcessing_(const xercesc::Attributes& attributes,
                                           std::vector<DataProcessing>& processing)
  {
    const AttributeValues a = attributes_(attributes, {u"completion_time", u"actions"});
    DataProcessing& record = processing.emplace_back();
    if (has_(a, 0))
    {
      const String text = text_(a, 0);
      DateTime time;
      try
      {
        time.set(text);
      }
      catch (const Exception::ParseError&)
      {
        badValue_(a, 0, "a date and time");
      }
      record.setCompletionTime(time);
    }
    if (has_(a, 1))
    {
      std::u16string_view text(a.values[1]);
      while (true)
      {
        while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
        if (text.empty()) break;
        std::size_t end = 0;
        while (end < text.size() && !isXMLSpace(text[end])) ++end;
        int action = -1;
        if (!parseNumber(text.substr(0, end), action) || action < 0 ||
            action >= static_cast<int>(DataProcessing::SIZE_OF_PROCESSINGACTION))
          badValue_(a, 1, "a list of processing action codes");
        record.getProcessingActions().insert(static_cast<DataProcessing::ProcessingAction>(action));
        text.remove_prefix(end);
      }
    }
    meta_owners_.push_back(&record);
  }

  // ---- writing ----

  void MapXMLHandler::flush_(std::ostream& os, bool force)
  {
    if (!force && out_.size() < kFlushSize) return;
    os.write(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
  }

  void MapXMLHandler::appendText_(const String& text)
  {
    if (!needsEscaping(text))
    {
      out_ += text;
      return;
    }
    if (!isStorable(text))
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, file_,
                                          "the text '" + printable(text) +
                                              "' cannot be stored in XML (a control character or no valid UTF-8)");
    out_ += writeXMLEscape(text);
  }

  void MapXMLHandler::appendDouble_(double value) { out_ += String::shortest(value); }

  void MapXMLHandler::appendFloat_(float value)
  {
    if (std::isnan(value))
    {
      out_ += "nan";
      return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, result.ptr);
  }

  void MapXMLHandler::appendUInt64_(std::uint64_t value)
  {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, result.ptr);
  }

  void MapXMLHandler::appendInt_(long long value)
  {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out_.append(buffer, result.ptr);
  }

  void MapXMLHandler::appendAttribute_(const char* name, const String& text)
  {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendText_(text);
    out_ += '"';
  }

  void MapXMLHandler::appendDoubleAttribute_(const char* name, double value)
  {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendDouble_(value);
    out_ += '"';
  }

  void MapXMLHandler::appendFloatAttribute_(const char* name, float value)
  {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendFloat_(value);
    out_ += '"';
  }

  void MapXMLHandler::appendIdAttribute_(const char* name, std::uint64_t id)
  {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendUInt64_(id);
    out_ += '"';
  }

  void MapXMLHandler::appendIntAttribute_(const char* name, long long value)
  {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendInt_(value);
    out_ += '"';
  }

  void MapXMLHandler::writeMetaValues_(const MetaInfoInterface& meta, std::size_t depth)
  {
    for (const auto& [key, value] : meta.metaValues())
    {
      const DataValue::DataType type = value.valueType();
      indent_(depth);
      out_ += "<meta";
      appendAttribute_("key", key);
      for (const TypeName& entry : kTypeNames)
        if (entry.type == type) appendAttribute_("type", entry.name);
      switch (type)
      {
        case DataValue::STRING_VALUE: appendAttribute_("value", value.toString()); break;
        case DataValue::INT_VALUE: appendIntAttribute_("value", value.toInt()); break;
        case DataValue::DOUBLE_VALUE: appendDoubleAttribute_("value", value.toDouble()); break;
        default: break;
      }
      if (value.hasUnit()) appendAttribute_("unit", value.getUnit());
      if (type == DataValue::STRING_LIST)
        writeItems_(value.toStringList(), depth, [this](const String& text) { appendText_(text); });
      else if (type == DataValue::INT_LIST)
        writeItems_(value.toIntList(), depth, [this](int number) { appendInt_(number); });
      else if (type == DataValue::DOUBLE_LIST)
        writeItems_(value.toDoubleList(), depth, [this](double number) { appendDouble_(number); });
      else
        out_ += "/>\n";
    }
  }

  template <typename List, typename Append>
  void MapXMLHandler::writeItems_(const List& items, std::size_t depth, Append&& append)
  {
    if (items.empty())
    {
      out_ += "/>\n";
      return;
    }
    out_ += ">\n";
    for (const auto& item : items)
    {
      indent_(depth + 1);
      out_ += "<item value=\"";
      append(item);
      out_ += "\"/>\n";
    }
    indent_(depth);
    out_ += "</meta>\n";
  }

  void MapXMLHandler::writeDataProcessing_(const std::vector<DataProcessing>& records, std::size_t depth)
  {
    for (const DataProcessing& record : records)
    {
      indent_(depth);
      out_ += "<dataProcessing";
      if (record.getCompletionTime().isValid())
        appendAttribute_("completion_time", record.getCompletionTime().toUTCText());
      if (!record.getProcessingActions().empty())
      {
        out_ += " actions=\"";
        bool first = true;
        for (DataProcessing::ProcessingAction action : record.getProcessingActions())
        {
          if (!first) out_ += ' ';
          first = false;
          appendInt_(action);
        }
        out_ += '"';
      }
      out_ += ">\n";

      const Software& software = record.getSoftware();
      indent_(depth + 1);
      out_ += "<software";
      appendAttribute_("name", software.getName());
      appendAttribute_("version", software.getVersion());
      if (software.isMetaEmpty())
        out_ += "/>\n";
      else
      {
        out_ += ">\n";
        writeMetaValues_(software, depth + 2);
        indent_(depth + 1);
        out_ += "</software>\n";
      }
      writeMetaValues_(record, depth + 1);
      indent_(depth);
      out_ += "</dataProcessing>\n";
    }
  }
}
