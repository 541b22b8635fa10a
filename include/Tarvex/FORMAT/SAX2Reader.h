#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstddef>
#include <memory>

namespace Tarvex::Internal
{
  /// Initialises Xerces-C once per process; it stays initialised (terminating it while another
  /// thread parses would break that parse). Xerces-C's network accessor is removed, so that no
  /// parse in the process can open a URL.
  void initializeXerces();

  /// What every XML reader accepts at most. Real files stay far below: mzML nests about 10
  /// elements deep, parameter files about 8, and neither declares entities.
  struct XMLReadLimits
  {
    /// Elements open at once.
    static constexpr std::size_t kMaxDepth = 256;
    /// Entity expansions in one document, nested ones and those in attribute values included.
    static constexpr std::size_t kMaxEntityExpansions = 10000;
    /// Characters in the declared text of one internal entity and in one attribute default of
    /// the document's DTD. Each expansion inserts the text of one entity, so expansions add at
    /// most kMaxEntityExpansions * kMaxDeclaredText (10 million) characters to a document.
    static constexpr std::size_t kMaxDeclaredText = 1000;
  };

  /// A Xerces-C SAX2 reader of local files, set up alike for every XML format the library reads:
  /// no validation, no loading of schemas or external DTDs, no external entity (a document
  /// that declares one is refused), bounded entity expansion and nesting depth.
  class SAX2Reader
  {
  public:
    explicit SAX2Reader(bool namespaces);
    ~SAX2Reader();
    SAX2Reader(const SAX2Reader&) = delete;
    SAX2Reader& operator=(const SAX2Reader&) = delete;

    /// Parses the local file `filename` with `handler` for content and errors. When `roots` is
    /// not empty, the root element must have one of these names. A document beyond
    /// XMLReadLimits, with an external entity or another root, and an XML error of the parser
    /// itself, become Exception::ParseError naming the file and `what` ("CV mapping file").
    /// Exceptions of the handler reach the caller unchanged.
    void parseFile(const String& filename, xercesc::DefaultHandler& handler, const String& what,
                   const StringList& roots = StringList());

  private:
    xercesc::SecurityManager security_;
    std::unique_ptr<xercesc::SAX2XMLReader> parser_;
  };
}
