// The SAX2 parse driver of MzMLFile.
#include <Tarvex/FORMAT/MzMLFile.h>

#include <Tarvex/FORMAT/File.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <QFileInfo>

#include <memory>
#include <mutex>

namespace Tarvex
{
  namespace
  {
    /// Xerces-C is initialised once per process and stays so (terminating it while another
    /// thread parses would break that parse).
    void initializeXerces()
    {
      static std::once_flag once;
      std::call_once(once, [] { xercesc::XMLPlatformUtils::Initialize(); });
    }

    [[noreturn]] void parseFailed(const String& filename, const String& message)
    {
      throw Exception::ParseError(__FILE__, __LINE__, "MzMLFile::safeParse_", filename, message);
    }

    void checkInput(const String& filename)
    {
      const QFileInfo info(filename.toQString());
      if (!info.exists()) throw Exception::FileNotFound(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.isDir() || !info.isReadable())
        throw Exception::FileNotReadable(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.size() == 0) throw Exception::FileEmpty(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
    }
  }

  void MzMLFile::safeParse_(const String& filename, Internal::XMLHandler* handler)
  {
    checkInput(filename);
    initializeXerces();

    std::unique_ptr<xercesc::SAX2XMLReader> parser(xercesc::XMLReaderFactory::createXMLReader());
    parser->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    parser->setFeature(xercesc::XMLUni::fgXercesSchema, false);
    parser->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(xercesc::XMLUni::fgXercesLoadSchema, false);
    // A document may not expand entities without bound ("billion laughs").
    xercesc::SecurityManager security;
    security.setEntityExpansionLimit(10000);
    parser->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security);
    parser->setContentHandler(handler);
    parser->setErrorHandler(handler);

    const std::u16string path = QString::fromStdString(filename).toStdU16String();
    try
    {
      xercesc::LocalFileInputSource source(path.c_str());
      parser->parse(source);
    }
    catch (const Internal::XMLHandler::EndParsingSoftly&)
    {
      // the handler has read all it wants; the map keeps it
    }
    catch (const xercesc::XMLException& e)
    {
      parseFailed(filename, "XML error: " + Internal::StringManager::convert(e.getMessage()));
    }
    catch (const xercesc::SAXException& e)
    {
      parseFailed(filename, "XML error: " + Internal::StringManager::convert(e.getMessage()));
    }
    catch (const xercesc::OutOfMemoryException&)
    {
      parseFailed(filename, "the XML parser ran out of memory");
    }
  }
}
