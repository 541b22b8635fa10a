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
  /// Base of the XML file handlers: a Xerces-C SAX2 handler for reading (what readers need
  /// lives in the derived SAXHandler) and a document writer for storing (through an
  /// XMLWriter), with the file name, the format version and the reporting of problems.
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

  private:
    String describe_(ActionMode mode, const String& message, unsigned int line, unsigned int column) const;

    mutable std::mutex report_mutex_;
  };
}
