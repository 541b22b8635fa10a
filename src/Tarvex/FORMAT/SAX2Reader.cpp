#include <Tarvex/FORMAT/SAX2Reader.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <QString>

#include <algorithm>
#include <mutex>

namespace Tarvex::Internal
{
  namespace
  {
    String text(const XMLCh* chars) { return chars == nullptr ? String() : StringManager::convert(chars); }

    /// Stands between the parser and a handler: passes the content events on and refuses, before
    /// the parser acts on it, whatever could open an outside resource or grow without bound.
    class DocumentGuard : public xercesc::DefaultHandler
    {
    public:
      DocumentGuard(const String& filename, xercesc::ContentHandler& content, const StringList& roots)
          : filename_(filename), content_(content), roots_(roots) {}

      // Declarations of the document's DTD.
      void externalEntityDecl(const XMLCh* const name, const XMLCh* const, const XMLCh* const system_id) override
      {
        refuse("the document declares the external entity '" + text(name) + "' (\"" + text(system_id) +
               "\"); external entities are never opened");
      }
      void unparsedEntityDecl(const XMLCh* const name, const XMLCh* const, const XMLCh* const system_id,
                              const XMLCh* const) override
      {
        refuse("the document declares the external entity '" + text(name) + "' (\"" + text(system_id) +
               "\"); external entities are never opened");
      }
      void internalEntityDecl(const XMLCh* const name, const XMLCh* const value) override
      {
        if (xercesc::XMLString::stringLen(value) > XMLReadLimits::kMaxDeclaredText)
          refuse("the text of the entity '" + text(name) + "' is longer than " +
                 String(static_cast<long long>(XMLReadLimits::kMaxDeclaredText)) + " characters");
      }
      void attributeDecl(const XMLCh* const element, const XMLCh* const attribute, const XMLCh* const,
                         const XMLCh* const, const XMLCh* const value) override
      {
        if (value != nullptr && xercesc::XMLString::stringLen(value) > XMLReadLimits::kMaxDeclaredText)
          refuse("the default of the attribute '" + text(attribute) + "' of '" + text(element) + "' is longer than " +
                 String(static_cast<long long>(XMLReadLimits::kMaxDeclaredText)) + " characters");
      }
      xercesc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const system_id) override
      {
        refuse("the document refers to the external resource \"" + text(system_id) + "\", which is never opened");
      }

      // Content, passed on to the handler.
      void setDocumentLocator(const xercesc::Locator* const locator) override
      {
        locator_ = locator;
        content_.setDocumentLocator(locator);
      }
      void startDocument() override { content_.startDocument(); }
      void endDocument() override { content_.endDocument(); }
      void startElement(const XMLCh* const uri, const XMLCh* const local_name, const XMLCh* const qname,
                        const xercesc::Attributes& attributes) override
      {
        if (++depth_ > XMLReadLimits::kMaxDepth)
          refuse("elements are nested deeper than " + String(static_cast<long long>(XMLReadLimits::kMaxDepth)) + " levels");
        if (depth_ == 1) checkRoot(text(qname));
        content_.startElement(uri, local_name, qname, attributes);
      }
      void endElement(const XMLCh* const uri, const XMLCh* const local_name, const XMLCh* const qname) override
      {
        --depth_;
        content_.endElement(uri, local_name, qname);
      }
      void characters(const XMLCh* const chars, const XMLSize_t length) override { content_.characters(chars, length); }
      void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override
      {
        content_.ignorableWhitespace(chars, length);
      }
      void processingInstruction(const XMLCh* const target, const XMLCh* const data) override
      {
        content_.processingInstruction(target, data);
      }
      void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override
      {
        content_.startPrefixMapping(prefix, uri);
      }
      void endPrefixMapping(const XMLCh* const prefix) override { content_.endPrefixMapping(prefix); }
      void skippedEntity(const XMLCh* const name) override { content_.skippedEntity(name); }

    private:
      void checkRoot(const String& name) const
      {
        if (roots_.empty() || std::find(roots_.begin(), roots_.end(), name) != roots_.end()) return;
        String expected;
        expected.concatenate(roots_.begin(), roots_.end(), " or ");
        refuse("the root element is '" + name + "', not " + expected);
      }

      [[noreturn]] void refuse(const String& reason) const
      {
        String where = locator_ != nullptr ? " (line " + String(static_cast<long long>(locator_->getLineNumber())) + ")" : String();
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_, reason + where);
      }

      String filename_;
      xercesc::ContentHandler& content_;
      const StringList& roots_;
      const xercesc::Locator* locator_ = nullptr;
      std::size_t depth_ = 0;
    };
  }

  void initializeXerces()
  {
    static std::once_flag once;
    std::call_once(once, [] {
      xercesc::XMLPlatformUtils::Initialize();
      delete xercesc::XMLPlatformUtils::fgNetAccessor;
      xercesc::XMLPlatformUtils::fgNetAccessor = nullptr;
    });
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
    // An entity that the guard's resolver does not answer is never opened by the parser itself.
    parser_->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    security_.setEntityExpansionLimit(XMLReadLimits::kMaxEntityExpansions);
    parser_->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security_);
  }

  SAX2Reader::~SAX2Reader() = default;

  void SAX2Reader::parseFile(const String& filename, xercesc::DefaultHandler& handler, const String& what,
                             const StringList& roots)
  {
    DocumentGuard guard(filename, handler, roots);
    struct Attach
    {
      xercesc::SAX2XMLReader& parser;
      DocumentGuard& guard;
      Attach(xercesc::SAX2XMLReader& p, DocumentGuard& g, xercesc::ErrorHandler& errors) : parser(p), guard(g)
      {
        parser.setContentHandler(&guard);
        parser.setErrorHandler(&errors);
        parser.setEntityResolver(&guard);
        parser.setDeclarationHandler(&guard);
        parser.setDTDHandler(&guard);
      }
      ~Attach()
      {
        // The parser's position ends with the parse.
        guard.setDocumentLocator(nullptr);
        parser.setContentHandler(nullptr);
        parser.setErrorHandler(nullptr);
        parser.setEntityResolver(nullptr);
        parser.setDeclarationHandler(nullptr);
        parser.setDTDHandler(nullptr);
      }
    } attach(*parser_, guard, handler);

    auto failed = [&](const String& message) {
      return Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                   "cannot read the " + what + ": " + message);
    };
    // A local path, never taken for a URL; UTF-16 keeps names beyond ASCII intact.
    const std::u16string path = filename.toQString().toStdU16String();
    try
    {
      xercesc::LocalFileInputSource source(path.c_str());
      parser_->parse(source);
    }
    catch (const xercesc::XMLException& exception)
    {
      throw failed(StringManager::convert(exception.getMessage()));
    }
    catch (const xercesc::SAXException& exception)
    {
      throw failed(StringManager::convert(exception.getMessage()));
    }
    catch (const xercesc::OutOfMemoryException&)
    {
      throw failed("the XML parser ran out of memory");
    }
  }
}
