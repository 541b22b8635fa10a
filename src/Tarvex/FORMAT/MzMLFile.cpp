#include <Tarvex/FORMAT/MzMLFile.h>

#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <QFileInfo>


namespace Tarvex
{
  namespace
  {
    void checkInput(const String& filename)
    {
      const QFileInfo info(filename.toQString());
      if (!info.exists()) throw Exception::FileNotFound(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.isDir() || !info.isReadable())
        throw Exception::FileNotReadable(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
      if (info.size() == 0) throw Exception::FileEmpty(__FILE__, __LINE__, "MzMLFile::safeParse_", filename);
    }
  }

  void MzMLFile::store(const String& filename, const PeakMap& map) const
  {
    Internal::MzMLHandler<PeakMap> handler(map, filename, getVersion(), *this);
    handler.setOptions(options_);
    save_(filename, &handler);
  }

  void MzMLFile::store(AtomicOutputFile& file, const PeakMap& map) const
  {
    Internal::MzMLHandler<PeakMap> handler(map, file.getFilename(), getVersion(), *this);
    handler.setOptions(options_);
    write_(file, &handler);
  }

  void MzMLFile::load(const String& filename, PeakMap& map)
  {
    map.clearSpectraAndSettings();
    map.setLoadedFileType(filename);
    map.setLoadedFilePath(filename);
    Internal::MzMLHandler<PeakMap> handler(map, filename, getVersion(), *this);
    handler.setOptions(options_);
    handler.reservePools(options_.getMaxDataPoolSize());
    safeParse_(filename, &handler);
  }

  void MzMLFile::safeParse_(const String& filename, Internal::SAXHandler* handler)
  {
    checkInput(filename);
    try
    {
      // Any other root (an HTML page named .mzML) would load as an empty map.
      Internal::SAX2Reader(true).parseFile(filename, *handler, "mzML file", {"mzML", "indexedmzML"});
    }
    catch (const Internal::XMLHandler::EndParsingSoftly&)
    {
      // the handler has read all it wants; the map keeps it
    }
  }
}
