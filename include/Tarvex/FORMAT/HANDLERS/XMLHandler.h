#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <iosfwd>
#include <mutex>
#include <vector>

namespace Tarvex::Internal
{
  /// Base of the XML file handlers: a Xerces-C SAX2 handler for reading and a document
  /// writer for storing (through an XMLWriter), with the file name, the format version, the
  /// stack of open elements and the reporting of problems.
  class XMLHandler : public xercesc::DefaultHandler
  {
  public:
    /// Raised by an event to end a parse early without error (the parser driver catches it).
    class EndParsingSoftly : public Exception::BaseException
    {
    public:
      EndParsingSoftly(const char* file, int line, const char* function)
          : BaseException(file, line, function, "EndParsingSoftly", "parsing ended on request") {}
    };

    /// Whether a message arises while loading or while storing.
    enum ActionMode
    {
      LOAD = 0,
      STORE = 1
    };

    XMLHandler(const String& filename, const String& version);
    ~XMLHandler() override;

    /// Writes the whole document for the data the handler was built over.
    virtual void writeDocument(std::ostream& os);

    /// Reports a warning on Log_warn, naming the file and, when not 0, line and column.
    /// Safe to call from several threads.
    void warning(ActionMode mode, const String& message, unsigned int line = 0, unsigned int column = 0) const;
    /// Reports an error on Log_error; the caller goes on.
    void error(ActionMode mode, const String& message, unsigned int line = 0, unsigned int column = 0) const;
    /// Never returns: raises Exception::ParseError naming the file, the position and the text.
    [[noreturn]] void fatalError(ActionMode mode, const String& message, unsigned int line = 0,
                                 unsigned int column = 0) const;

    // The parser's own reports (ErrorHandler interface).
    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;

    const String& getVersion() const { return version_; }
    const String& getFilename() const { return file_; }

  protected:
    String file_;
    String version_;
    /// Qualified names of the currently open elements, outermost first.
    std::vector<String> open_tags_;

    // Reading: attribute access for the SAX2 element events. Names are the parser's
    // UTF-16 form (see StringManager::fromASCII), converted once by the caller.
    /// The value of a required attribute; a missing one is a fatal error naming it.
    String attributeAsString_(const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// A required integer attribute; a missing or non-integer value is a fatal error.
    int attributeAsInt_(const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// Sets `value` and returns true when the attribute is present; else leaves it untouched.
    bool optionalAttributeAsString_(String& value, const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// As above for an integer; a present but non-integer value is a fatal error.
    bool optionalAttributeAsInt_(int& value, const xercesc::Attributes& attributes, const XMLCh* name) const;
    /// The date-time of an XML text (see DateTime::set); a text that is no date gives a
    /// warning and an invalid DateTime.
    DateTime asDateTime_(const String& text) const;

    StringManager sm_;

  private:
    String describe_(ActionMode mode, const String& message, unsigned int line, unsigned int column) const;

    mutable std::mutex report_mutex_;
  };
}
