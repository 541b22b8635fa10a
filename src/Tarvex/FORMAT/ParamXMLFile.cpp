#include <Tarvex/FORMAT/ParamXMLFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/FORMAT/XMLWriter.h>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace Tarvex
{
  namespace
  {
    // ---- writing ----

    using Internal::XMLWriter;

    /// A tag of an item: tags are stored joined by commas, so none may hold one.
    struct BadTag
    {
      String tag;
    };

    const char* typeText(DataValue::DataType type)
    {
      switch (type)
      {
        case DataValue::INT_VALUE:
        case DataValue::INT_LIST: return "int";
        case DataValue::DOUBLE_VALUE:
        case DataValue::DOUBLE_LIST: return "double";
        default: return "string";
      }
    }

    bool isList(DataValue::DataType type)
    {
      return type == DataValue::STRING_LIST || type == DataValue::INT_LIST || type == DataValue::DOUBLE_LIST;
    }

    void writeEntry(XMLWriter& xml, const Param::ParamEntry& entry, const String& name)
    {
      const DataValue::DataType type = entry.value.valueType();
      const bool list = isList(type);
      xml.start(list ? "ITEMLIST" : "ITEM").attribute("name", name).attribute("type", typeText(type));
      if (!list) xml.attribute("value", entry.value);
      xml.attribute("description", entry.description);
      if (!entry.tags.empty())
      {
        for (const String& tag : entry.tags)
        {
          if (tag.hasSubstring(",") || tag.empty()) throw BadTag{tag};
        }
        String tags;
        tags.concatenate(entry.tags.begin(), entry.tags.end(), ",");
        xml.attribute("tags", tags);
      }
      if (entry.hasMinInt()) xml.attribute("min", entry.min_int);
      if (entry.hasMaxInt()) xml.attribute("max", entry.max_int);
      if (entry.hasMinFloat()) xml.attribute("min", entry.min_float);
      if (entry.hasMaxFloat()) xml.attribute("max", entry.max_float);

      const bool has_items = type == DataValue::DOUBLE_LIST ? !entry.value.toDoubleList().empty()
                                                            : list && !entry.value.toStringList().empty();
      if (!has_items && entry.valid_strings.empty() && entry.valid_formats.empty())
      {
        xml.empty();
        return;
      }
      xml.open();
      if (type == DataValue::DOUBLE_LIST)
      {
        for (double item : entry.value.toDoubleList()) xml.start("LISTITEM").attribute("value", item).empty();
      }
      else if (list)
      {
        for (const String& item : entry.value.toStringList()) xml.start("LISTITEM").attribute("value", item).empty();
      }
      for (const String& valid : entry.valid_strings) xml.start("VALID").attribute("value", valid).empty();
      for (const String& format : entry.valid_formats) xml.start("FORMAT").attribute("value", format).empty();
      xml.end();
    }

    /// Opens and closes NODE elements so that the open sections follow the entries' paths.
    class NodeWriter
    {
    public:
      NodeWriter(XMLWriter& xml, const Param& param) : xml_(xml), param_(param) {}

      void moveTo(const StringList& path)
      {
        size_t common = 0;
        while (common < open_.size() && common < path.size() && open_[common] == path[common]) ++common;
        while (open_.size() > common)
        {
          open_.pop_back();
          xml_.end();
        }
        for (size_t i = common; i < path.size(); ++i)
        {
          open_.push_back(path[i]);
          String key;
          key.concatenate(open_.begin(), open_.end(), ":");
          written_.insert(key);
          xml_.start("NODE").attribute("name", path[i]);
          const auto& sections = param_.getSectionDescriptions();
          if (auto it = sections.find(key); it != sections.end()) xml_.attribute("description", it->second);
          xml_.open();
        }
      }

      bool written(const String& section) const { return written_.count(section) > 0; }

    private:
      XMLWriter& xml_;
      const Param& param_;
      StringList open_;
      std::set<String> written_;
    };

    StringList splitPath(const String& name)
    {
      StringList parts;
      if (!name.empty()) name.split(':', parts);
      return parts;
    }

    void writeDocument(XMLWriter& xml, const Param& param)
    {
      xml.declaration("UTF-8");
      xml.start("PARAMETERS").attribute("version", "1").open();
      NodeWriter nodes(xml, param);
      for (const Param::ParamEntry& entry : param)
      {
        StringList parts = splitPath(entry.name);
        String name = parts.back();
        parts.pop_back();
        nodes.moveTo(parts);
        writeEntry(xml, entry, name);
      }
      // Sections without entries of their own (an empty subsection) still keep their description.
      for (const auto& section : param.getSectionDescriptions())
      {
        if (!nodes.written(section.first)) nodes.moveTo(splitPath(section.first));
      }
      nodes.moveTo(StringList());
      xml.end();
      xml.flush();
    }

    // ---- reading ----

    String transcode(const XMLCh* text) { return Internal::StringManager::convert(text); }

    class ParamHandler : public xercesc::DefaultHandler
    {
    public:
      ParamHandler(const String& filename, Param& param) : filename_(filename), param_(param) {}

      void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }

      void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const xercesc::Attributes& attributes) override
      {
        String element = transcode(qname);
        std::map<String, String> attrs;
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
          attrs[transcode(attributes.getQName(i))] = transcode(attributes.getValue(i));

        if (element == "PARAMETERS")
        {
          if (seen_root_) fail("nested PARAMETERS element");
          seen_root_ = true;
        }
        else if (!seen_root_)
        {
          fail("the root element must be PARAMETERS, not " + element);
        }
        else if (element == "NODE")
        {
          if (in_item_) fail("NODE inside an item");
          path_.push_back(required(attrs, "name"));
          if (auto it = attrs.find("description"); it != attrs.end())
          {
            String key;
            key.concatenate(path_.begin(), path_.end(), ":");
            if (key.empty() || key.back() == ':') fail("a NODE needs a name");
            param_.setSectionDescription(key, it->second);
          }
        }
        else if (element == "ITEM" || element == "ITEMLIST")
        {
          if (in_item_) fail("nested items");
          startItem(element == "ITEMLIST", attrs);
        }
        else if (element == "LISTITEM" || element == "VALID" || element == "FORMAT")
        {
          if (!in_item_) fail(element + " outside an item");
          String value = required(attrs, "value");
          if (element == "LISTITEM")
          {
            if (!item_is_list_) fail("LISTITEM inside ITEM (only ITEMLIST has list items)");
            list_items_.push_back(value);
          }
          else
          {
            (element == "VALID" ? valid_strings_ : valid_formats_).push_back(value);
          }
        }
        else
        {
          fail("unknown element " + element);
        }
      }

      void endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) override
      {
        String element = transcode(qname);
        if (element == "NODE")
          path_.pop_back();
        else if (element == "ITEM" || element == "ITEMLIST")
          finishItem();
      }

      void fatalError(const xercesc::SAXParseException& exception) override
      {
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                    "malformed parameter file (line " +
                                        String(static_cast<long long>(exception.getLineNumber())) +
                                        "): " + transcode(exception.getMessage()));
      }
      void error(const xercesc::SAXParseException& exception) override { fatalError(exception); }

    private:
      [[noreturn]] void fail(const String& reason) const
      {
        long long line = locator_ ? static_cast<long long>(locator_->getLineNumber()) : 0;
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                    "malformed parameter file (line " + String(line) + "): " + reason);
      }

      String required(const std::map<String, String>& attrs, const String& name) const
      {
        auto it = attrs.find(name);
        if (it == attrs.end()) fail("missing attribute '" + name + "'");
        return it->second;
      }

      void startItem(bool is_list, const std::map<String, String>& attrs)
      {
        in_item_ = true;
        item_is_list_ = is_list;
        attrs_ = attrs;
        list_items_.clear();
        valid_strings_.clear();
        valid_formats_.clear();
        String name = required(attrs, "name");
        item_name_.concatenate(path_.begin(), path_.end(), ":");
        item_name_ = path_.empty() ? name : item_name_ + ":" + name;
        type_ = required(attrs, "type");
        if (type_ != "string" && type_ != "int" && type_ != "double")
          fail("unknown type '" + type_ + "' of '" + item_name_ + "'");
      }

      template <typename T, typename Convert>
      T convert(const String& text, Convert&& conversion) const
      {
        try
        {
          return conversion(text);
        }
        catch (const Exception::ConversionError&)
        {
          fail("'" + text + "' is not a valid " + type_ + " value of '" + item_name_ + "'");
        }
      }

      long long toInt(const String& text) const
      {
        return convert<long long>(text, [](const String& t) { return t.toInt64(); });
      }
      double toDouble(const String& text) const
      {
        return convert<double>(text, [](const String& t) { return t.toDouble(); });
      }

      DataValue itemValue() const
      {
        if (!item_is_list_)
        {
          String text = required(attrs_, "value");
          if (type_ == "int") return DataValue(toInt(text));
          if (type_ == "double") return DataValue(toDouble(text));
          return DataValue(text);
        }
        if (type_ == "int")
        {
          IntList values;
          for (const String& item : list_items_)
          {
            long long value = toInt(item);
            if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
              fail("'" + item + "' is out of the integer range in '" + item_name_ + "'");
            values.push_back(static_cast<int>(value));
          }
          return DataValue(values);
        }
        if (type_ == "double")
        {
          DoubleList values;
          for (const String& item : list_items_) values.push_back(toDouble(item));
          return DataValue(values);
        }
        return DataValue(list_items_);
      }

      void finishItem()
      {
        in_item_ = false;
        StringList tags;
        if (auto it = attrs_.find("tags"); it != attrs_.end() && !it->second.empty()) it->second.split(',', tags);
        String description = attrs_.count("description") ? attrs_.at("description") : String();
        param_.setValue(item_name_, itemValue(), description, tags);
        if (!valid_strings_.empty())
        {
          if (type_ != "string") fail("VALID strings for the " + type_ + " item '" + item_name_ + "'");
          param_.setValidStrings(item_name_, valid_strings_);
        }
        if (!valid_formats_.empty())
        {
          if (type_ != "string") fail("FORMAT for the " + type_ + " item '" + item_name_ + "'");
          param_.setValidFormats(item_name_, valid_formats_);
        }
        applyBound("min");
        applyBound("max");
      }

      void applyBound(const String& which)
      {
        auto it = attrs_.find(which);
        if (it == attrs_.end()) return;
        if (type_ == "int")
          which == "min" ? param_.setMinInt(item_name_, toInt(it->second)) : param_.setMaxInt(item_name_, toInt(it->second));
        else if (type_ == "double")
          which == "min" ? param_.setMinFloat(item_name_, toDouble(it->second))
                         : param_.setMaxFloat(item_name_, toDouble(it->second));
        else
          fail("a bound for the string item '" + item_name_ + "'");
      }

      String filename_;
      Param& param_;
      const xercesc::Locator* locator_ = nullptr;
      bool seen_root_ = false;
      StringList path_;
      bool in_item_ = false;
      bool item_is_list_ = false;
      String item_name_;
      String type_;
      std::map<String, String> attrs_;
      StringList list_items_;
      StringList valid_strings_;
      StringList valid_formats_;
    };
  }

  void ParamXMLFile::store(const String& filename, const Param& param) const
  {
    AtomicOutputFile file(filename);
    Internal::XMLWriter xml(file.stream(), filename, "  ");
    try
    {
      writeDocument(xml, param);
    }
    catch (const BadTag& bad)
    {
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                          "the tag '" + bad.tag + "' cannot be stored (an empty tag, or a comma in a tag)");
    }
    file.commit();
  }

  void ParamXMLFile::load(const String& filename, Param& param) const
  {
    if (!File::exists(filename))
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename))
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);

    Param loaded;
    ParamHandler handler(filename, loaded);
    try
    {
      Internal::SAX2Reader(false).parseFile(filename, handler, "parameter file");
    }
    catch (const Exception::ParseError&)
    {
      throw;
    }
    catch (const Exception::BaseException& exception)
    {
      // Param refused an entry (for instance an empty name).
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                  String("malformed parameter file: ") + exception.what());
    }
    param = std::move(loaded);
  }
}
