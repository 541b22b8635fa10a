/*
 * Parses local XML files with Xerces and turns the failures caught here into ParseErrors that name
 * the file. The SAX2Reader constructor sets up the parser once, with network access and outside
 * entities switched off. For each parseFile call, a LocalFileSource opens the file and supplies
 * its bytes through a DescriptorStream, while a DocumentGuard receives the parser's events and
 * forwards the content to the caller's handler. The parser settings and the guard work together:
 * the settings limit what Xerces does itself, and the guard stops the parse by throwing. Read
 * errors are kept in the source, because the parser cannot tell them from the end of the file.
 */
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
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
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace Tarvex::Internal
{
  namespace
  {
    // A null pointer becomes an empty string, so optional DTD fields can go straight into a
    // message.
    String text(const XMLCh* chars) { return chars == nullptr ? String() : StringManager::convert(chars); }

    /// Stands between the parser and a handler: passes the content events on and refuses, before
    /// the parser acts on it, whatever could open an outside resource or grow without bound.
    class DocumentGuard : public xercesc::DefaultHandler
    {
    public:
      // content and roots are held by reference and must outlive the guard; parseFile keeps the
      // guard as a local, so its own arguments do.
      DocumentGuard(const String& filename, xercesc::ContentHandler& content, const StringList& roots)
          : filename_(filename), content_(content), roots_(roots) {}

      // Declarations of the document's DTD.
      void externalEntityDecl(const XMLCh* const name, const XMLCh* const, const XMLCh* const system_id) override
      {
        refuse("the document declares the external entity '" + text(name) + "' (\"" + text(system_id) +
               "\"); external entities are never opened");
      }
      // Unparsed (NDATA) entities are reported through the DTD handler, not the declaration
      // handler, so they need this second refusal.
      void unparsedEntityDecl(const XMLCh* const name, const XMLCh* const, const XMLCh* const system_id,
                              const XMLCh* const) override
      {
        refuse("the document declares the external entity '" + text(name) + "' (\"" + text(system_id) +
               "\"); external entities are never opened");
      }
      // Limits the text of one entity. Together with the parser's limit on the number of
      // expansions this bounds the total growth: at most that many expansions, each of at most
      // this length.
      void internalEntityDecl(const XMLCh* const name, const XMLCh* const value) override
      {
        if (xercesc::XMLString::stringLen(value) > XMLReadLimits::kMaxDeclaredText)
          refuse("the text of the entity '" + text(name) + "' is longer than " +
                 String(static_cast<long long>(XMLReadLimits::kMaxDeclaredText)) + " characters");
      }
      void attributeDecl(const XMLCh* const element, const XMLCh* const attribute, const XMLCh* const,
                         const XMLCh* const, const XMLCh* const value) override
      {
        // value is null when the attribute is declared without a default. A default is added to
        // each element that omits the attribute, so a long one multiplies without any entity.
        if (value != nullptr && xercesc::XMLString::stringLen(value) > XMLReadLimits::kMaxDeclaredText)
          refuse("the default of the attribute '" + text(attribute) + "' of '" + text(element) + "' is longer than " +
                 String(static_cast<long long>(XMLReadLimits::kMaxDeclaredText)) + " characters");
      }
      // No return statement is needed, as refuse does not return; the parser never gets a source
      // from here.
      xercesc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const system_id) override
      {
        refuse("the document refers to the external resource \"" + text(system_id) + "\", which is never opened");
      }

      // Content, passed on to the handler.
      void setDocumentLocator(const xercesc::Locator* const locator) override
      {
        // Kept for the line number in refuse as well as passed on.
        locator_ = locator;
        content_.setDocumentLocator(locator);
      }
      void startDocument() override { content_.startDocument(); }
      void endDocument() override { content_.endDocument(); }
      void startElement(const XMLCh* const uri, const XMLCh* const local_name, const XMLCh* const qname,
                        const xercesc::Attributes& attributes) override
      {
        // The root counts as level 1, so a document exactly kMaxDepth levels deep still passes.
        // The check runs before forwarding, so the handler never sees the element that goes too
        // deep.
        if (++depth_ > XMLReadLimits::kMaxDepth)
          refuse("elements are nested deeper than " + String(static_cast<long long>(XMLReadLimits::kMaxDepth)) + " levels");
        // The root's name is checked as it is spelled in the file, including a prefix if it has
        // one.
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
        // An empty list accepts any root. With the roots mzML and indexedmzML, a root html is
        // refused with "the root element is 'html', not mzML or indexedmzML".
        if (roots_.empty() || std::find(roots_.begin(), roots_.end(), name) != roots_.end()) return;
        String expected;
        expected.concatenate(roots_.begin(), roots_.end(), " or ");
        refuse("the root element is '" + name + "', not " + expected);
      }

      // Ends the parse by throwing through the parser; the line number is added while a locator is
      // set.
      [[noreturn]] void refuse(const String& reason) const
      {
        String where = locator_ != nullptr ? " (line " + String(static_cast<long long>(locator_->getLineNumber())) + ")" : String();
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_, reason + where);
      }

      String filename_;
      xercesc::ContentHandler& content_;
      const StringList& roots_;
      const xercesc::Locator* locator_ = nullptr;
      // Number of elements currently open; startElement raises it and endElement lowers it.
      std::size_t depth_ = 0;
    };
  }

  namespace
  {
    /// The bytes of an open file for the parser; a failed read is remembered (the parser sees
    /// the end of the file) and reported after the parse.
    class DescriptorStream : public xercesc::BinInputStream
    {
    public:
      // Borrows the descriptor and the error slot from LocalFileSource, so the source must outlive
      // the stream and remains the one to close the file.
      DescriptorStream(int descriptor, int& read_error) : descriptor_(descriptor), read_error_(read_error) {}
      XMLFilePos curPos() const override { return position_; }
      // Returns what a single successful read delivers, which may be less than max_to_read; 0
      // means the end. A read interrupted by a signal is repeated, since returning 0 for it would
      // cut the document short.
      XMLSize_t readBytes(XMLByte* const to_fill, const XMLSize_t max_to_read) override
      {
        while (true)
        {
          const ssize_t count = ::read(descriptor_, to_fill, max_to_read);
          if (count >= 0)
          {
            position_ += static_cast<XMLFilePos>(count);
            return static_cast<XMLSize_t>(count);
          }
          if (errno == EINTR) continue;
          // Saved at once because later calls may overwrite errno.
          read_error_ = errno;
          return 0;
        }
      }
      const XMLCh* getContentType() const override { return nullptr; }

    private:
      int descriptor_;
      int& read_error_;
      XMLFilePos position_ = 0;
    };

    /// A local file opened by the bytes of its name, as the user gave them: a name that is not
    /// valid UTF-8 names the same file as in the shell.
    class LocalFileSource : public xercesc::InputSource
    {
    public:
      // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps a
      // terminal device from becoming the controlling terminal.
      LocalFileSource(const String& filename, const std::u16string& shown_name)
          : descriptor_(::open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY))
      {
        // errno is taken before setSystemId, which may allocate and change it.
        open_error_ = descriptor_ < 0 ? errno : 0;
        setSystemId(shown_name.c_str());
      }
      ~LocalFileSource() override
      {
        if (descriptor_ >= 0) ::close(descriptor_);
      }
      // The caller owns the returned stream. Streams made from one source share the descriptor and
      // so its file offset: a second one would go on where the first stopped.
      xercesc::BinInputStream* makeStream() const override
      {
        return descriptor_ < 0 ? nullptr : new DescriptorStream(descriptor_, read_error_);
      }
      int openError() const { return open_error_; }
      int readError() const { return read_error_; }

    private:
      int descriptor_;
      int open_error_ = 0;
      // Mutable because makeStream is const, yet its stream has to report errors here.
      mutable int read_error_ = 0;
    };
  }

  // May be called from several threads: call_once lets one of them do the work while the others
  // wait. If Initialize throws, the flag stays unset and the next call tries again.
  void initializeXerces()
  {
    static std::once_flag once;
    std::call_once(once, [] {
      xercesc::XMLPlatformUtils::Initialize();
      // Xerces opens network URLs through this object, so without it there is no network access in
      // the whole process. The pointer is cleared because Xerces would otherwise go on using the
      // deleted object.
      delete xercesc::XMLPlatformUtils::fgNetAccessor;
      xercesc::XMLPlatformUtils::fgNetAccessor = nullptr;
    });
  }

  // The features are fixed here for all later parses; namespaces decides whether the parser
  // resolves prefixes.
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
    // The parser stores this address without taking ownership, so security_ must live as long as
    // the parser uses it.
    parser_->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security_);
  }

  SAX2Reader::~SAX2Reader() = default;

  // Runs one parse and reports failures as a ParseError with the file name. Exceptions of other
  // types, such as a handler's own signal to stop early, pass through to the caller. The locals
  // depend on one another: attach is declared after guard so that it is destroyed first.
  void SAX2Reader::parseFile(const String& filename, xercesc::DefaultHandler& handler, const String& what,
                             const StringList& roots)
  {
    DocumentGuard guard(filename, handler, roots);
    // Registers the guard for content, entities and declarations, and the caller's handler for
    // errors. The destructor undoes this on every way out, including exceptions; otherwise
    // parser_, which outlives this call, would keep pointers to a destroyed guard.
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
    // A failed read looks like the end of the file to the parser: its cause comes first.
    auto readFailure = [&](int error) { return failed(String("reading the file failed: ") + std::strerror(error)); };
    // A local path, never taken for a URL, opened by its bytes; its UTF-16 form only names the
    // document in the parser's messages.
    LocalFileSource source(filename, filename.toQString().toStdU16String());
    // Checked before parsing so that the message carries the system's reason, such as a missing
    // file or a lack of permission.
    if (source.openError() != 0) throw failed(String("the file cannot be opened: ") + std::strerror(source.openError()));
    try
    {
      File::whileReading(filename, [&] { parser_->parse(source); });
    }
    catch (const xercesc::XMLException& exception)
    {
      // A read that fails halfway typically shows up as an XML error about an unfinished document,
      // so the read error is reported in its place.
      if (source.readError() != 0) throw readFailure(source.readError());
      throw failed(StringManager::convert(exception.getMessage()));
    }
    catch (const xercesc::SAXException& exception)
    {
      if (source.readError() != 0) throw readFailure(source.readError());
      throw failed(StringManager::convert(exception.getMessage()));
    }
    catch (const xercesc::OutOfMemoryException&)
    {
      throw failed("the XML parser ran out of memory");
    }
    catch (const Exception::ParseError&)
    {
      // A refusal by the guard or handler may also result from the cut-off input; without a read
      // error the original exception goes on unchanged.
      if (source.readError() != 0) throw readFailure(source.readError());
      throw;
    }
    // Needed even when the parser was content: a read can fail after the root element has closed,
    // which looks like a normal end.
    if (source.readError() != 0) throw readFailure(source.readError());
  }
}
