/*
 * Gives handlers a common way to report problems: each message is prefixed with the file, the
 * direction and, if known, the position. Warnings and errors are logged and the work goes on,
 * while fatal errors are thrown as ParseError. The overloads taking a parser exception unpack it
 * and pass it on to these.
 */
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <xercesc/util/XMLString.hpp>

#include <memory>
#include <ostream>

namespace Tarvex::Internal
{
  XMLHandler::XMLHandler(const String& filename, const String& version) : file_(filename), version_(version) {}

  XMLHandler::~XMLHandler() = default;

  // Default for handlers that only read: writing fails loudly instead of leaving an empty
  // document.
  void XMLHandler::writeDocument(std::ostream&)
  {
    throw Exception::NotImplemented(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "this handler cannot write documents");
  }

  String XMLHandler::describe_(ActionMode mode, const String& message, unsigned int line, unsigned int column) const
  {
    String text = mode == LOAD ? String("While loading '") : String("While storing '");
    text += file_ + "'";
    if (line != 0 || column != 0)
    {
      text += " (line " + String(line) + ", column " + String(column) + ")";
    }
    return text + ": " + message;
  }

  void XMLHandler::warning(ActionMode mode, const String& message, unsigned int line, unsigned int column) const
  {
    String text = describe_(mode, message, line, column);
    // The text is built before locking, so the mutex is held just for the output and keeps reports
    // from several threads from mixing.
    std::lock_guard<std::mutex> lock(report_mutex_);
    Log_warn << text << '\n';
  }

  void XMLHandler::error(ActionMode mode, const String& message, unsigned int line, unsigned int column) const
  {
    String text = describe_(mode, message, line, column);
    std::lock_guard<std::mutex> lock(report_mutex_);
    Log_error << text << '\n';
  }

  // Always throws, and callers such as SAXHandler::fail_ rely on it not returning. It takes no
  // lock, since nothing is logged.
  void XMLHandler::fatalError(ActionMode mode, const String& message, unsigned int line, unsigned int column) const
  {
    throw Exception::ParseError(__FILE__, __LINE__, "<unknown>", String(),
                                describe_(mode, message, line, column));
  }

  // The parser reports only while reading, hence LOAD.
  void XMLHandler::warning(const xercesc::SAXParseException& exception)
  {
    warning(LOAD, StringManager::convert(exception.getMessage()), static_cast<unsigned int>(exception.getLineNumber()),
            static_cast<unsigned int>(exception.getColumnNumber()));
  }

  void XMLHandler::error(const xercesc::SAXParseException& exception)
  {
    error(LOAD, StringManager::convert(exception.getMessage()), static_cast<unsigned int>(exception.getLineNumber()),
          static_cast<unsigned int>(exception.getColumnNumber()));
  }

  void XMLHandler::fatalError(const xercesc::SAXParseException& exception)
  {
    fatalError(LOAD, StringManager::convert(exception.getMessage()), static_cast<unsigned int>(exception.getLineNumber()),
               static_cast<unsigned int>(exception.getColumnNumber()));
  }
}
