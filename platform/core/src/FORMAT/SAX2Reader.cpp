/*
 * Sets up a Xerces SAX2 parser that checks documents for being well-formed but does not validate
 * them. Constructing a reader first makes sure the Xerces runtime is up, then creates and
 * configures the parser. After that it can be driven directly or through parseFile, which turns
 * Xerces exceptions into ParseError.
 */
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <mutex>

namespace Tarvex::Internal
{
  void initializeXerces()
  {
    static std::once_flag once;
    // Xerces must be initialised before other use, and Initialize is not made for concurrent
    // calls. call_once makes other threads wait until the first call is done.
    std::call_once(once, [] { xercesc::XMLPlatformUtils::Initialize(); });
  }

  SAX2Reader::SAX2Reader(bool namespaces)
  {
    initializeXerces();
    parser_.reset(xercesc::XMLReaderFactory::createXMLReader());
    parser_->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, namespaces);
    parser_->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    parser_->setFeature(xercesc::XMLUni::fgXercesSchema, false);
    parser_->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    parser_->setFeature(xercesc::XMLUni::fgXercesLoadSchema, false);
    // A document may not expand entities without bound ("billion laughs").
    security_.setEntityExpansionLimit(10000);
    // Xerces keeps this pointer rather than a copy, so security_ must live as long as the parser
    // uses it.
    parser_->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security_);
  }

  void SAX2Reader::parseFile(const String& filename, xercesc::DefaultHandler& handler, const String& what)
  {
    // The handlers are set anew on each call, so one reader can parse several files with different
    // handlers.
    parser_->setContentHandler(&handler);
    parser_->setErrorHandler(&handler);
    try
    {
      parser_->parse(filename.c_str());
    }
    catch (const xercesc::XMLException& exception)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                  "cannot read the " + what + ": " + StringManager::convert(exception.getMessage()));
    }
  }
}
