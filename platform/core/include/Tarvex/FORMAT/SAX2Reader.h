#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <memory>

namespace Tarvex::Internal
{
  /// Initialises Xerces-C once per process; it stays initialised (terminating it while another
  /// thread parses would break that parse).
  void initializeXerces();

  /// A Xerces-C SAX2 reader of local files, set up alike for every XML format the library reads:
  /// no validation, no loading of schemas or external DTDs (no network access), and a bounded
  /// entity expansion.
  class SAX2Reader
  {
  public:
    explicit SAX2Reader(bool namespaces);

    /// Parses a local file with `handler` for content and errors; an XML error of the parser
    /// itself becomes Exception::ParseError naming the file and `what` ("CV mapping file").
    void parseFile(const String& filename, xercesc::DefaultHandler& handler, const String& what);

    xercesc::SAX2XMLReader& operator*() { return *parser_; }
    xercesc::SAX2XMLReader* operator->() { return parser_.get(); }

  private:
    xercesc::SecurityManager security_;
    std::unique_ptr<xercesc::SAX2XMLReader> parser_;
  };
}
