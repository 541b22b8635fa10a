// The SAX2 parse driver of MzMLFile.
#include <Tarvex/FORMAT/MzMLFile.h>

#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <QFileInfo>


namespace Tarvex
{
  namespace
  {
    [[noreturn]] void parseFailed(const String& filename, const String& message)
    {
      throw Exception::ParseError(__FILE__, __LINE__, "MzMLFile::safeParse_", filename, message);
    }

    void checkInput(const String& filename)
    {
      // The order of the tests matters: QFileInfo reports size 0 for a missing file, so testing
      // the size first would call it empty instead of not found.
      const QFileInfo info(filename.toQString());
      if (!info.exists()) throw Exception::FileNotFound(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.isDir() || !info.isReadable())
        throw Exception::FileNotReadable(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.size() == 0) throw Exception::FileEmpty(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
    }
  }

  void MzMLFile::safeParse_(const String& filename, Internal::XMLHandler* handler)
  {
    // Runs before a parser exists, so a missing, unreadable or empty file gets its own exception
    // type rather than a parse error.
    checkInput(filename);
    Internal::SAX2Reader parser(true);
    parser->setContentHandler(handler);
    // One handler takes both content and errors. The parser does not own it, so the caller must
    // keep it alive through the parse.
    parser->setErrorHandler(handler);

    // Xerces takes UTF-16 paths, and fromStdString reads the name as UTF-8.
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
      // SAXException does not derive from XMLException, nor OutOfMemoryException from either, so
      // each needs its own handler to become a ParseError.
      parseFailed(filename, "XML error: " + Internal::StringManager::convert(e.getMessage()));
    }
    catch (const xercesc::OutOfMemoryException&)
    {
      parseFailed(filename, "the XML parser ran out of memory");
    }
  }
}
