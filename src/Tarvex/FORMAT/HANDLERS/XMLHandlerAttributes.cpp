// Attribute access and date conversion of XMLHandler, used by the reading handlers.
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

namespace Tarvex::Internal
{
  namespace
  {
    String nameOf(const XMLCh* name) { return StringManager::convert(name); }
  }

  String XMLHandler::attributeAsString_(const xercesc::Attributes& attributes, const XMLCh* name) const
  {
    const XMLCh* value = attributes.getValue(name);
    // Null means the attribute is absent; one that is present but empty passes and gives an empty
    // string.
    if (value == nullptr)
    {
      // The tag stack can be empty here, and calling back() on it would be undefined.
      const String element = open_tags_.empty() ? String() : open_tags_.back();
      fatalError(LOAD, "Required attribute '" + nameOf(name) + "' not present in element '" + element + "'.");
    }
    return StringManager::convert(value);
  }

  int XMLHandler::attributeAsInt_(const xercesc::Attributes& attributes, const XMLCh* name) const
  {
    // A missing attribute already throws here, outside the try block, so the handler below deals
    // only with text that is no integer.
    const String text = attributeAsString_(attributes, name);
    try
    {
      return text.toInt();
    }
    catch (const Exception::ConversionError&)
    {
      fatalError(LOAD, "Attribute '" + nameOf(name) + "' must be an integer, but is '" + text + "'.");
    }
  }

  // Leaves `value` untouched when the attribute is absent, so a caller can set a default
  // beforehand.
  bool XMLHandler::optionalAttributeAsString_(String& value, const xercesc::Attributes& attributes,
                                              const XMLCh* name) const
  {
    const XMLCh* text = attributes.getValue(name);
    if (text == nullptr) return false;
    value = StringManager::convert(text);
    return true;
  }

  // Optional covers absence only: a missing attribute gives false, but one that is present and
  // malformed is still fatal.
  bool XMLHandler::optionalAttributeAsInt_(int& value, const xercesc::Attributes& attributes,
                                           const XMLCh* name) const
  {
    String text;
    if (!optionalAttributeAsString_(text, attributes, name)) return false;
    try
    {
      value = text.toInt();
    }
    catch (const Exception::ConversionError&)
    {
      fatalError(LOAD, "Attribute '" + nameOf(name) + "' must be an integer, but is '" + text + "'.");
    }
    return true;
  }

  // An unreadable date costs only a warning, unlike a malformed integer, and loading goes on.
  DateTime XMLHandler::asDateTime_(const String& text) const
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
}
