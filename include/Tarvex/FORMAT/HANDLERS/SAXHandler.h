#pragma once

#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>
#include <Tarvex/FORMAT/HANDLERS/XMLElementTable.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tarvex::Internal
{
  // Element and attribute names are written as u"" literals.
  static_assert(std::is_same_v<XMLCh, char16_t>, "Xerces-C must be built with char16_t as XMLCh");

  /// Base of every XML reader: the parser's position, the open elements and their check
  /// against the format's table, typed attribute reads, the one way numbers are read, and the
  /// failure path. Every failure is an Exception::ParseError naming the file, line and column
  /// and, for an attribute, the element, the attribute and its value (shortened when long).
  ///
  /// A reader gives its table of elements (XMLElementTable); then every element must stand in
  /// one of its parents, the root must be the format's root, and an element the table does not
  /// name is refused or passed over with its content, as the table says. A reader without a
  /// table (mzML, which acts on names as its content rules require) sees every element.
  class SAXHandler : public XMLHandler
  {
  public:
    /// `elements` must outlive the handler; null for a reader without a table.
    SAXHandler(const String& filename, const String& version, const XMLElementTable* elements = nullptr);

    void setDocumentLocator(const xercesc::Locator* locator) override { locator_ = locator; }
    /// Checks the element against the table, then hands it to startElement_.
    void startElement(const XMLCh* uri, const XMLCh* local_name, const XMLCh* qname,
                      const xercesc::Attributes& attributes) final;
    void endElement(const XMLCh* uri, const XMLCh* local_name, const XMLCh* qname) final;

    using XMLHandler::error;
    /// The parser's errors end the parse like its fatal errors: a document the parser finds
    /// wrong is of no use to any of the formats.
    void error(const xercesc::SAXParseException& exception) override;

    /// The one way the readers read a number: the text without surrounding blanks, an optional
    /// "+", then a decimal integer of T's range or a floating-point number in T's range ("NaN",
    /// "INF", "-INF" in any case included; "1e400" is out of range). False for anything else.
    /// T: int, unsigned int, long, unsigned long, long long, unsigned long long, float, double.
    template <typename T>
    static bool readNumber(std::u16string_view text, T& value);
    template <typename T>
    static bool readNumber(std::string_view text, T& value);
    /// What a number of type T is called in messages ("a 32-bit integer", "a number").
    template <typename T>
    static String numberKind();

  protected:
    /// The start of an element that passed the checks: `element` is its code in the table
    /// (XMLElementTable::kUnknown without a table), `name` the name it was found by.
    virtual void startElement_(int element, const XMLCh* name, const xercesc::Attributes& attributes) = 0;
    /// Its end; the element is no longer among the open ones.
    virtual void endElement_(int element, const XMLCh* name);

    /// Codes of the open elements, outermost first (during a start: the new one last).
    const std::vector<int>& openElements_() const { return open_; }
    /// The code of the element that holds the current one; kUnknown at the root.
    int parentElement_() const { return open_.size() < 2 ? XMLElementTable::kUnknown : open_[open_.size() - 2]; }

    // ---- the attributes of the element being started
    // T: String, bool ("true", "false", "1", "0"), DateTime, and the number types of
    // readNumber. A missing required attribute and a value that is no T are failures naming
    // element, attribute and value. The ranged forms also fail outside [min, max].

    template <typename T>
    T attributeAs_(const xercesc::Attributes& attributes, const XMLCh* name) const;
    template <typename T>
    T attributeAs_(const xercesc::Attributes& attributes, const XMLCh* name, T min, T max) const;
    /// Sets `value` and returns true when the attribute is present; else leaves it untouched.
    template <typename T>
    bool optionalAttributeAs_(T& value, const xercesc::Attributes& attributes, const XMLCh* name) const;
    template <typename T>
    bool optionalAttributeAs_(T& value, const xercesc::Attributes& attributes, const XMLCh* name, T min,
                              T max) const;
    /// The value, or `fallback` when the attribute is absent.
    template <typename T>
    T attributeOr_(const xercesc::Attributes& attributes, const XMLCh* name, T fallback) const
    {
      optionalAttributeAs_(fallback, attributes, name);
      return fallback;
    }

    String attributeAsString_(const xercesc::Attributes& attributes, const XMLCh* name) const
    {
      return attributeAs_<String>(attributes, name);
    }
    int attributeAsInt_(const xercesc::Attributes& attributes, const XMLCh* name) const
    {
      return attributeAs_<int>(attributes, name);
    }
    bool optionalAttributeAsString_(String& value, const xercesc::Attributes& attributes, const XMLCh* name) const
    {
      return optionalAttributeAs_(value, attributes, name);
    }
    bool optionalAttributeAsInt_(int& value, const xercesc::Attributes& attributes, const XMLCh* name) const
    {
      return optionalAttributeAs_(value, attributes, name);
    }

    bool hasAttribute_(const xercesc::Attributes& attributes, const XMLCh* name) const
    {
      return valueOf_(attributes, name) != nullptr;
    }
    /// The text of the attribute `name` of the current element; null when it is absent.
    const XMLCh* valueOf_(const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// A failure naming an attribute of the current element outside `names`.
    void refuseUnknownAttributes_(const xercesc::Attributes& attributes,
                                  std::initializer_list<std::u16string_view> names) const;
    /// A failure naming the attribute `name`, its element and its value `text`, which is not
    /// `expected` ("a meta value type").
    [[noreturn]] void failAttribute_(const XMLCh* name, const String& text, const String& expected) const;

    /// The date-time of an XML text (see DateTime::set); a text that is no date gives a
    /// warning and an invalid DateTime.
    DateTime asDateTime_(const String& text) const;

    /// A ParseError naming the file and, while the parse runs, the line and column.
    [[noreturn]] void fail_(const String& message) const;
    /// The name of the element being started or ended, for messages.
    String elementName_() const;
    /// `text` for a message (`printableText`): at most 100 bytes, non-printable bytes as "?".
    static String printable(const String& text);

    StringManager sm_;

  private:
    void checkPlace_(int element, const XMLCh* name) const;

    const XMLElementTable* elements_;
    const xercesc::Locator* locator_ = nullptr;
    std::vector<int> open_;
    /// Open elements inside an element the table does not name, which are passed over.
    std::size_t skipped_depth_ = 0;
    /// The element being started or ended (valid during its event).
    const XMLCh* element_name_ = nullptr;
    /// The attributes of the element being started, by name, gathered at the first read: an
    /// element's attributes are looked up several times, and the parser's lookup by name
    /// walks them all each time.
    using AttributeValues = std::vector<std::pair<std::u16string_view, const XMLCh*>>;
    const AttributeValues& attributeValues_(const xercesc::Attributes& attributes) const;
    mutable AttributeValues attribute_values_;
    mutable bool attributes_gathered_ = false;
  };
}
