/*
 * Writes a Param tree as XML and reads it back. For writing, store runs writeDocument, which walks
 * the entries in order while NodeWriter opens and closes the NODE elements around them and
 * writeEntry emits each item. For reading, load drives ParamHandler, which gathers an item's
 * attributes and children in its fields and stores the item when its element ends. Both directions
 * join section names with ':' into one key, so "a:b:c" is item c in NODE b in NODE a. The tags,
 * type names and attributes used by the two halves have to stay in step.
 */
#include <Tarvex/FORMAT/ParamXMLFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>
#include <Tarvex/FORMAT/XMLWriter.h>

#include <algorithm>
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
      // The offending tag, carried to store, which knows the file name and builds the user's error
      // from both.
      String tag;
    };

    // A list and a scalar share one type name, because the element already tells them apart: an
    // INT_LIST becomes ITEMLIST with type "int", an INT_VALUE becomes ITEM with type "int". Types
    // not named here are written as "string". The reader accepts just these three words.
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

    // Writes one item under its last name part; the enclosing NODE elements must already be open.
    // All attributes have to be written before open() or empty() ends the start tag, which is why
    // the children come last.
    void writeEntry(XMLWriter& xml, const Param::ParamEntry& entry, const String& name)
    {
      const DataValue::DataType type = entry.value.valueType();
      const bool list = isList(type);
      xml.start(list ? "ITEMLIST" : "ITEM").attribute("name", name).attribute("type", typeText(type));
      // A list has no value attribute; its values follow as LISTITEM children.
      if (!list) xml.attribute("value", entry.value);
      xml.attribute("description", entry.description);
      if (!entry.tags.empty())
      {
        for (const String& tag : entry.tags)
        {
          // A tag "a,b" would come back as the two tags a and b, and a single empty tag would give
          // an empty attribute, which startItem_ reads as no tags.
          if (tag.hasSubstring(",") || tag.empty()) throw BadTag{tag};
        }
        String tags;
        tags.concatenate(entry.tags.begin(), entry.tags.end(), ",");
        xml.attribute("tags", tags);
      }
      // Integer and floating-point bounds share the attribute names min and max; the item's type
      // tells storeItem_ which setter to use.
      if (entry.hasMinInt()) xml.attribute("min", entry.min_int);
      if (entry.hasMaxInt()) xml.attribute("max", entry.max_int);
      if (entry.hasMinFloat()) xml.attribute("min", entry.min_float);
      if (entry.hasMaxFloat()) xml.attribute("max", entry.max_float);

      // Double lists are read as doubles, the other list types through their string form. The type
      // test comes first so that a scalar is not asked for a list.
      const bool has_items = type == DataValue::DOUBLE_LIST ? !entry.value.toDoubleList().empty()
                                                            : list && !entry.value.toStringList().empty();
      // With no children to write, the element closes itself and needs no matching end().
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

      // Closes and opens as few NODEs as possible to get from the open sections to path. With a:b
      // open and path a:c, common is 1: b is closed, a stays open and c is opened. An empty path
      // closes everything that is open.
      void moveTo(const StringList& path)
      {
        size_t common = 0;
        while (common < open_.size() && common < path.size() && open_[common] == path[common]) ++common;
        // Innermost sections close first, as XML nesting demands; open_ and the writer's open
        // elements shrink together.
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
          // Parents are recorded too: moving to a:b from the top adds "a" and then "a:b".
          written_.insert(key);
          xml_.start("NODE").attribute("name", path[i]);
          const auto& sections = param_.getSectionDescriptions();
          // A section that is left and entered again gets a second NODE with the same description,
          // so reading sets the same text twice for that key.
          if (auto it = sections.find(key); it != sections.end()) xml_.attribute("description", it->second);
          xml_.open();
        }
      }

      bool written(const String& section) const { return written_.count(section) > 0; }

    private:
      XMLWriter& xml_;
      const Param& param_;
      // Names of the open NODEs, outermost first.
      StringList open_;
      // Full keys of the sections opened so far; closing a section does not remove its key.
      std::set<String> written_;
    };

    // An empty name gives an empty list, which moveTo takes as the top level.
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
        // For "a:b:c" the parts a and b become the path and c the item's name; an entry "c" has an
        // empty path and sits directly under PARAMETERS.
        StringList parts = splitPath(entry.name);
        String name = parts.back();
        parts.pop_back();
        nodes.moveTo(parts);
        writeEntry(xml, entry, name);
      }
      // Sections without entries of their own (an empty subsection) still keep their description.
      for (const auto& section : param.getSectionDescriptions())
      {
        // The check is made anew for each section, since an earlier moveTo in this loop may have
        // opened this one as a parent.
        if (!nodes.written(section.first)) nodes.moveTo(splitPath(section.first));
      }
      // The remaining NODEs must close before end() can close PARAMETERS.
      nodes.moveTo(StringList());
      xml.end();
      xml.flush();
    }

    // ---- reading ----

    enum Element
    {
      PARAMETERS,
      NODE,
      ITEM,
      ITEMLIST,
      LISTITEM,
      VALID,
      FORMAT
    };

    // Each row holds an element's number, its tag and the tags that may enclose it. The table is
    // static because ParamHandler passes its address to the base class, which needs it for as long
    // as a handler lives.
    const Internal::XMLElementTable& parameterElements()
    {
      static const Internal::XMLElementTable table("a parameter file",
                                                   {{PARAMETERS, u"PARAMETERS", u""},
                                                    {NODE, u"NODE", u"PARAMETERS NODE"},
                                                    {ITEM, u"ITEM", u"PARAMETERS NODE"},
                                                    {ITEMLIST, u"ITEMLIST", u"PARAMETERS NODE"},
                                                    {LISTITEM, u"LISTITEM", u"ITEMLIST"},
                                                    {VALID, u"VALID", u"ITEM ITEMLIST"},
                                                    {FORMAT, u"FORMAT", u"ITEM ITEMLIST"}});
      return table;
    }

    // Builds param_ while the parser runs. path_ mirrors the open NODEs; the other fields describe
    // the item being read and are reused from item to item. An item is stored at its end tag,
    // because its LISTITEM, VALID and FORMAT children arrive after the start tag.
    class ParamHandler : public Internal::SAXHandler
    {
    public:
      ParamHandler(const String& filename, Param& param)
          : Internal::SAXHandler(filename, "1", &parameterElements()), param_(param)
      {
      }

    private:
      using Attributes = xercesc::Attributes;

      void startElement_(int element, const XMLCh*, const Attributes& attributes) override
      {
        switch (element)
        {
          case NODE: startNode_(attributes); break;
          case ITEM:
          case ITEMLIST: startItem_(element == ITEMLIST, attributes); break;
          case LISTITEM: startListItem_(attributes); break;
          case VALID:
          case FORMAT:
            // type_ still belongs to the enclosing item here, as startItem_ set it and its
            // children do not change it.
            if (type_ != "string")
              fail_(String(element == VALID ? "VALID strings" : "FORMAT") + " for the " + type_ + " item '" +
                    printable(item_name_) + "'");
            (element == VALID ? valid_strings_ : valid_formats_).push_back(attributeAs_<String>(attributes, u"value"));
            break;
          default: break;
        }
      }

      void endElement_(int element, const XMLCh*) override
      {
        if (element == NODE)
          path_.pop_back();
        else if (element == ITEM || element == ITEMLIST)
          finishItem_();
      }

      // The name is pushed before the early return because endElement_ pops one name for each
      // NODE, with or without a description.
      void startNode_(const Attributes& attributes)
      {
        path_.push_back(attributeAs_<String>(attributes, u"name"));
        String description;
        if (!optionalAttributeAs_(description, attributes, u"description")) return;
        String key;
        key.concatenate(path_.begin(), path_.end(), ":");
        // An empty name leaves the key empty at the top level, or ending in ':' below a section: a
        // followed by an empty name gives "a:".
        if (key.empty() || key.back() == ':') fail_("a NODE needs a name");
        param_.setSectionDescription(key, description);
      }

      // Starts a new item and resets what the previous one left behind; without the clears, its
      // list values, tags or restrictions would leak into this item. type_ must be set before
      // scalarValue_ is called, as that picks the conversion by it.
      void startItem_(bool is_list, const Attributes& attributes)
      {
        const String name = attributeAs_<String>(attributes, u"name");
        item_name_.concatenate(path_.begin(), path_.end(), ":");
        // With path a, b and name c this gives "a:b:c"; at the top level the name stands alone,
        // without a leading ':'.
        item_name_ = path_.empty() ? name : item_name_ + ":" + name;
        type_ = attributeAs_<String>(attributes, u"type");
        if (type_ != "string" && type_ != "int" && type_ != "double")
          failAttribute_(u"type", type_, "a parameter type (string, int or double)");
        description_ = attributeOr_(attributes, u"description", String());
        tags_.clear();
        if (String tags; optionalAttributeAs_(tags, attributes, u"tags") && !tags.empty()) tags.split(',', tags_);
        is_list_ = is_list;
        // For a list value_ keeps whatever it held before; storeItem_ does not look at it then.
        if (!is_list) value_ = scalarValue_(attributes, u"value");
        list_strings_.clear();
        list_ints_.clear();
        list_doubles_.clear();
        has_min_ = hasAttribute_(attributes, u"min");
        has_max_ = hasAttribute_(attributes, u"max");
        // Bounds apply to numbers, whether the item is a scalar or a list.
        if ((has_min_ || has_max_) && type_ == "string") fail_("a bound for the string item '" + printable(item_name_) + "'");
        if (has_min_) min_ = scalarValue_(attributes, u"min");
        if (has_max_) max_ = scalarValue_(attributes, u"max");
        valid_strings_.clear();
        valid_formats_.clear();
      }

      /// The attribute `name` as a value of the item's type; integers keep 64 bits (the
      /// command line checks their range).
      DataValue scalarValue_(const Attributes& attributes, const XMLCh* name) const
      {
        if (type_ == "int") return DataValue(attributeAs_<long long>(attributes, name));
        if (type_ == "double") return DataValue(attributeAs_<double>(attributes, name));
        return DataValue(attributeAs_<String>(attributes, name));
      }

      // Values gather in the vector that fits type_, and listValue_ later picks the same one. An
      // ITEMLIST without children therefore yields an empty list of its own type.
      void startListItem_(const Attributes& attributes)
      {
        if (type_ == "int")
          list_ints_.push_back(attributeAs_<int>(attributes, u"value"));
        else if (type_ == "double")
          list_doubles_.push_back(attributeAs_<double>(attributes, u"value"));
        else
          list_strings_.push_back(attributeAs_<String>(attributes, u"value"));
      }

      DataValue listValue_() const
      {
        if (type_ == "int") return DataValue(list_ints_);
        if (type_ == "double") return DataValue(list_doubles_);
        return DataValue(list_strings_);
      }

      void finishItem_()
      {
        try
        {
          storeItem_();
        }
        catch (const Exception::ParseError&)
        {
          // A parse error keeps its own message; without this clause the handler below would wrap
          // it a second time.
          throw;
        }
        catch (const Exception::BaseException& exception)
        {
          // Param refused the entry (for instance an empty name).
          fail_("the item '" + printable(item_name_) + "' cannot be used: " + exception.what());
        }
      }

      // The value goes in first because the restrictions are then attached to that entry by name.
      void storeItem_()
      {
        param_.setValue(item_name_, is_list_ ? listValue_() : value_, description_, tags_);
        if (!valid_strings_.empty()) param_.setValidStrings(item_name_, valid_strings_);
        if (!valid_formats_.empty()) param_.setValidFormats(item_name_, valid_formats_);
        // The item's type selects the setters: min="0" becomes an integer bound for "int" and a
        // floating-point bound for "double". String items have no bounds by now, since startItem_
        // refused them.
        if (type_ == "int")
        {
          if (has_min_) param_.setMinInt(item_name_, min_.toInt());
          if (has_max_) param_.setMaxInt(item_name_, max_.toInt());
        }
        else if (type_ == "double")
        {
          if (has_min_) param_.setMinFloat(item_name_, min_.toDouble());
          if (has_max_) param_.setMaxFloat(item_name_, max_.toDouble());
        }
      }

      Param& param_;
      StringList path_;
      String item_name_;
      String type_;
      String description_;
      StringList tags_;
      bool is_list_ = false;
      DataValue value_;
      StringList list_strings_;
      IntList list_ints_;
      DoubleList list_doubles_;
      bool has_min_ = false;
      bool has_max_ = false;
      // Meaningful while has_min_ is true; otherwise it may hold the bound of an earlier item. The
      // same goes for max_ and has_max_.
      DataValue min_;
      DataValue max_;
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
    // Reached after the whole document has been written and flushed; an exception on the way skips
    // the commit.
    file.commit();
  }

  void ParamXMLFile::load(const String& filename, Param& param) const
  {
    if (!File::exists(filename))
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename))
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);

    // Parsing fills a separate Param, so a failure halfway leaves the caller's object as it was.
    // On success the loaded tree replaces the old contents and is not merged with them.
    Param loaded;
    ParamHandler handler(filename, loaded);
    Internal::SAX2Reader(false).parseFile(filename, handler, "parameter file");
    param = std::move(loaded);
  }
}
