/*
 * Turns the parser's SAX events into checked calls of the hooks startElement_ and endElement_, and
 * turns attribute text into typed values. Each start tag is looked up in the element table, if
 * there is one, checked against the innermost open element and pushed on open_; its end tag pops
 * it again. Elements unknown to a lenient table are passed over with everything inside them,
 * counted by skipped_depth_ alone. Attribute reads work on a list gathered once per element, so
 * they belong inside startElement_. Every refusal ends in fail_, which throws a ParseError with
 * the position if a locator is set.
 */
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/StoredText.h>

#include <xercesc/sax/SAXParseException.hpp>

#include <charconv>
#include <cstdint>
#include <limits>

namespace Tarvex::Internal
{
  namespace
  {
    /// Longer texts are no number, whatever they hold.
    constexpr std::size_t kMaxNumberText = 64;

    template <typename Char>
    bool isXMLSpace(Char c)
    {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // The result is a view into the caller's text, not a copy. Text of nothing but blanks becomes
    // empty, which the number and truth value readers then refuse.
    template <typename Char>
    std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text)
    {
      while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
      while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
      return text;
    }

    // Reads the whole text or nothing: `value` changes only on success, so a caller's default
    // survives a failure. "+5" gives 5, while "+-5" and a lone "+" are refused.
    template <typename T>
    bool readASCIINumber(std::string_view text, T& value)
    {
      // One sign at most; from_chars itself takes "-" only, and no "-" for unsigned types.
      if (!text.empty() && text.front() == '+')
      {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
      }
      if (text.empty() || (std::is_unsigned_v<T> && text.front() == '-')) return false;
      T result{};
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
      // from_chars stops at the first character it can't use, so "12abc" would pass as 12 without
      // the check of `end`. A number too large for T is reported through `error`.
      if (error != std::errc() || end != text.data() + text.size()) return false;
      value = result;
      return true;
    }

    template <typename T>
    String range(T min, T max)
    {
      using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
      // Signed and unsigned types widen separately, because the largest unsigned long long doesn't
      // fit into a long long and would be printed as a negative number.
      return " from " + String(static_cast<Wide>(min)) + " to " + String(static_cast<Wide>(max));
    }

    String nameOf(const XMLCh* name) { return StringManager::convert(name); }

    /// A value of a type the attribute reads know: false when `text` is none.
    bool readValue(const XMLCh* text, String& value)
    {
      value = StringManager::convert(text);
      return true;
    }

    // Blanks around the word are dropped, but case counts: " true " is read, "TRUE" is not.
    bool readValue(const XMLCh* text, bool& value)
    {
      const std::u16string_view word = trimmed(std::u16string_view(text));
      if (word == u"true" || word == u"1")
        value = true;
      else if (word == u"false" || word == u"0")
        value = false;
      else
        return false;
      return true;
    }

    // A parse error becomes false here, so that optionalAttributeAs_ can report it with the
    // attribute, the element and the position.
    bool readValue(const XMLCh* text, DateTime& value)
    {
      try
      {
        value.set(StringManager::convert(text));
      }
      catch (const Exception::ParseError&)
      {
        return false;
      }
      return true;
    }

    // Takes the types without an overload of their own above, which are the numbers. Like the
    // other overloads for views it needs a non-null text; optionalAttributeAs_ has ruled out null
    // before.
    template <typename T>
    bool readValue(const XMLCh* text, T& value)
    {
      return SAXHandler::readNumber(std::u16string_view(text), value);
    }

    // Completes the "is not ..." of failAttribute_. For String the last branch is compiled too,
    // but its text is not shown, since reading a String doesn't fail.
    template <typename T>
    String kindOf()
    {
      if constexpr (std::is_same_v<T, bool>)
        return "a truth value";
      else if constexpr (std::is_same_v<T, DateTime>)
        return "a date and time";
      else
        return SAXHandler::numberKind<T>();
    }
  }

  // The table is kept by pointer and must outlive the handler. With a null table nothing is
  // checked or skipped, and the hooks get kUnknown as the code of every element.
  SAXHandler::SAXHandler(const String& filename, const String& version, const XMLElementTable* elements)
      : XMLHandler(filename, version), elements_(elements)
  {
  }

  // ---- elements

  void SAXHandler::startElement(const XMLCh*, const XMLCh* local_name, const XMLCh* qname,
                                const xercesc::Attributes& attributes)
  {
    if (skipped_depth_ > 0)
    {
      // Inside a skipped element only the depth is kept. For an unknown <x><y/></x> it goes 1, 2,
      // 1, 0, and the next start tag is handled normally again.
      ++skipped_depth_;
      return;
    }
    const XMLCh* name = elements_ != nullptr && elements_->localNames() ? local_name : qname;
    element_name_ = name;
    const int element = elements_ == nullptr ? XMLElementTable::kUnknown : elements_->code(name);
    if (elements_ != nullptr)
    {
      checkPlace_(element, name);
      if (element == XMLElementTable::kUnknown)
      {
        // The skipped element is not pushed on open_, so its end tag must be taken by the counter
        // in endElement and not pop its parent.
        skipped_depth_ = 1;
        return;
      }
    }
    open_.push_back(element);
    // The gathered list stems from the previous element's attributes, so it has to be dropped
    // before the hook reads any.
    attributes_gathered_ = false;
    startElement_(element, name, attributes);
  }

  void SAXHandler::checkPlace_(int element, const XMLCh* name) const
  {
    // For the root, kUnknown stands in as the parent; the table stores the same value for elements
    // that may be the root, so one lookup serves both cases.
    const int parent = open_.empty() ? XMLElementTable::kUnknown : open_.back();
    const bool root = open_.empty();
    if (element == XMLElementTable::kUnknown)
    {
      // An unknown root is refused even by a lenient table, since skipping it would pass over the
      // whole document without a word.
      if (root || elements_->unknown() == XMLElementTable::Unknown::REFUSE)
        fail_(root ? "not " + elements_->format() + ": the root element is '" + printable(nameOf(name)) + "'"
                   : "the element '" + printable(nameOf(name)) + "' does not belong to " + elements_->format());
      return;
    }
    if (elements_->allows(element, parent)) return;
    if (root) fail_("not " + elements_->format() + ": the root element is '" + printable(nameOf(name)) + "'");
    // The parent has a name here: the root case has thrown above, and with a table only known
    // elements get onto open_.
    fail_("the element '" + elements_->name(element) + "' is not allowed inside '" + elements_->name(parent) + "'");
  }

  void SAXHandler::endElement(const XMLCh*, const XMLCh* local_name, const XMLCh* qname)
  {
    if (skipped_depth_ > 0)
    {
      --skipped_depth_;
      return;
    }
    // Relies on startElement having pushed exactly one code for each element not skipped. The code
    // is popped before the hook runs, so in endElement_ the top of open_ is already the parent.
    const int element = open_.back();
    open_.pop_back();
    element_name_ = elements_ != nullptr && elements_->localNames() ? local_name : qname;
    endElement_(element, element_name_);
  }

  void SAXHandler::endElement_(int, const XMLCh*) {}

  // Errors the parser could recover from end the load as well, instead of just being logged as in
  // the base class.
  void SAXHandler::error(const xercesc::SAXParseException& exception) { XMLHandler::fatalError(exception); }

  // ---- numbers

  template <typename T>
  bool SAXHandler::readNumber(std::string_view text, T& value)
  {
    text = trimmed(text);
    return text.size() < kMaxNumberText && readASCIINumber(text, value);
  }

  // Trims before measuring, so padding doesn't count towards the limit. At most 63 characters
  // remain, which fit the buffer.
  template <typename T>
  bool SAXHandler::readNumber(std::u16string_view text, T& value)
  {
    text = trimmed(text);
    if (text.size() >= kMaxNumberText) return false;
    char buffer[kMaxNumberText];
    for (std::size_t i = 0; i < text.size(); ++i)
    {
      // Must come before the narrowing cast: U+0135 would otherwise lose its high byte and be read
      // as the digit 5.
      if (text[i] >= 0x80) return false;
      buffer[i] = static_cast<char>(text[i]);
    }
    return readASCIINumber(std::string_view(buffer, text.size()), value);
  }

  template <typename T>
  String SAXHandler::numberKind()
  {
    if constexpr (std::is_same_v<T, double>)
      return "a number";
    else if constexpr (std::is_same_v<T, float>)
      return "a single-precision number";
    else if constexpr (std::is_signed_v<T>)
      return "a " + String(8 * sizeof(T)) + "-bit integer";
    else
      return "a " + String(8 * sizeof(T)) + "-bit unsigned number";
  }

  // ---- attributes

  const SAXHandler::AttributeValues& SAXHandler::attributeValues_(const xercesc::Attributes& attributes) const
  {
    // Only the first call for an element looks at `attributes`; later ones return the gathered
    // list whatever they are passed. All reads within one startElement_ must therefore use that
    // element's own attributes.
    if (!attributes_gathered_)
    {
      attribute_values_.clear();
      for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
        attribute_values_.emplace_back(attributes.getQName(i), attributes.getValue(i));
      attributes_gathered_ = true;
    }
    return attribute_values_;
  }

  // Compares qualified names as written, prefix included, even if the table matches elements by
  // local name. Null means the attribute is absent; an empty value is not null.
  const XMLCh* SAXHandler::valueOf_(const xercesc::Attributes& attributes, const XMLCh* name) const
  {
    const std::u16string_view wanted(name);
    for (const auto& [attribute, value] : attributeValues_(attributes))
      if (attribute == wanted) return value;
    return nullptr;
  }

  // False means absent and leaves `value` alone, so callers can preset a default. Text that is
  // present but unreadable throws instead of falling back to that default.
  template <typename T>
  bool SAXHandler::optionalAttributeAs_(T& value, const xercesc::Attributes& attributes, const XMLCh* name) const
  {
    const XMLCh* text = valueOf_(attributes, name);
    if (text == nullptr) return false;
    if (!readValue(text, value)) failAttribute_(name, StringManager::convert(text), kindOf<T>());
    return true;
  }

  template <typename T>
  bool SAXHandler::optionalAttributeAs_(T& value, const xercesc::Attributes& attributes, const XMLCh* name, T min,
                                        T max) const
  {
    static_assert(std::is_integral_v<T>, "ranges are for integers");
    // Read into a local first, so that a number outside the range doesn't reach the caller's
    // variable. Both bounds are allowed values: with 1 to 10, "10" is taken and "12" throws.
    T result{};
    if (!optionalAttributeAs_(result, attributes, name)) return false;
    if (result < min || result > max)
      failAttribute_(name, StringManager::convert(valueOf_(attributes, name)), kindOf<T>() + range(min, max));
    value = result;
    return true;
  }

  template <typename T>
  T SAXHandler::attributeAs_(const xercesc::Attributes& attributes, const XMLCh* name) const
  {
    T value{};
    // fail_ throws, so the value returned below has always been read from the attribute.
    if (!optionalAttributeAs_(value, attributes, name))
      fail_("the element '" + elementName_() + "' lacks the required attribute '" + nameOf(name) + "'");
    return value;
  }

  template <typename T>
  T SAXHandler::attributeAs_(const xercesc::Attributes& attributes, const XMLCh* name, T min, T max) const
  {
    T value{};
    if (!optionalAttributeAs_(value, attributes, name, min, max))
      fail_("the element '" + elementName_() + "' lacks the required attribute '" + nameOf(name) + "'");
    return value;
  }

  // An empty `names` refuses every attribute. The first unknown one throws, so later ones are not
  // reported.
  void SAXHandler::refuseUnknownAttributes_(const xercesc::Attributes& attributes,
                                            std::initializer_list<std::u16string_view> names) const
  {
    for (const auto& [name, value] : attributeValues_(attributes))
    {
      bool known = false;
      for (std::u16string_view allowed : names) known = known || allowed == name;
      if (!known)
        fail_("the element '" + elementName_() + "' has an unknown attribute '" +
              printable(StringManager::convert(name.data(), name.size())) + "'");
    }
  }

  void SAXHandler::failAttribute_(const XMLCh* name, const String& text, const String& expected) const
  {
    fail_("the attribute '" + nameOf(name) + "' of element '" + elementName_() + "' is not " + expected + ": '" +
          printable(text) + "'");
  }

  // Unlike the attribute read of a DateTime, an unreadable text costs only a warning here and the
  // load goes on.
  DateTime SAXHandler::asDateTime_(const String& text) const
  {
    DateTime result;
    try
    {
      result.set(text);
    }
    catch (const Exception::ParseError&)
    {
      warning(LOAD, "Could not read the date and time '" + text + "'.");
    }
    return result;
  }

  // ---- failures

  void SAXHandler::fail_(const String& message) const
  {
    // fatalError throws, which keeps the next statement from dereferencing a null locator.
    if (locator_ == nullptr) XMLHandler::fatalError(LOAD, message);
    XMLHandler::fatalError(LOAD, message, static_cast<unsigned int>(locator_->getLineNumber()),
                           static_cast<unsigned int>(locator_->getColumnNumber()));
  }

  String SAXHandler::elementName_() const { return printable(nameOf(element_name_)); }

  String SAXHandler::printable(const String& text) { return String(printableText(text)); }

  // The types the readers read.
#define TARVEX_SAX_VALUE(T)                                                                            \
  template bool SAXHandler::optionalAttributeAs_<T>(T&, const xercesc::Attributes&, const XMLCh*) const; \
  template T SAXHandler::attributeAs_<T>(const xercesc::Attributes&, const XMLCh*) const;
// The templates are defined in this source file, so other sources can link only the types
// instantiated below. A new value type needs a line there.
#define TARVEX_SAX_NUMBER(T)                                          \
  TARVEX_SAX_VALUE(T)                                                 \
  template bool SAXHandler::readNumber<T>(std::u16string_view, T&); \
  template bool SAXHandler::readNumber<T>(std::string_view, T&);    \
  template String SAXHandler::numberKind<T>();
// Ranges are kept apart from the other number reads because their static_assert rejects float and
// double.
#define TARVEX_SAX_INTEGER(T)                                                                                  \
  TARVEX_SAX_NUMBER(T)                                                                                         \
  template bool SAXHandler::optionalAttributeAs_<T>(T&, const xercesc::Attributes&, const XMLCh*, T, T) const; \
  template T SAXHandler::attributeAs_<T>(const xercesc::Attributes&, const XMLCh*, T, T) const;

  // Both long and long long are listed, so the 64-bit integer typedefs are covered whichever of
  // the two a platform uses.
  TARVEX_SAX_INTEGER(int)
  TARVEX_SAX_INTEGER(unsigned int)
  TARVEX_SAX_INTEGER(long)
  TARVEX_SAX_INTEGER(unsigned long)
  TARVEX_SAX_INTEGER(long long)
  TARVEX_SAX_INTEGER(unsigned long long)
  TARVEX_SAX_NUMBER(float)
  TARVEX_SAX_NUMBER(double)
  TARVEX_SAX_VALUE(String)
  TARVEX_SAX_VALUE(bool)
  TARVEX_SAX_VALUE(DateTime)
#undef TARVEX_SAX_INTEGER
#undef TARVEX_SAX_NUMBER
#undef TARVEX_SAX_VALUE
}
